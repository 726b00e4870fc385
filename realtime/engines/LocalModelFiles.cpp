// Model folder, tier files, usable-file test and the advanced model's download settings.
#include "realtime/engines/LocalModelFiles.h"

#include "common/BuildSettings.h"
#include "common/http/HttpClient.h"
#include "common/localserver/LocalServerRuntime.h"
#include "common/text/TextUtilities.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>

namespace norvale {
namespace {

// modelDownloadBundleInformation writes under these keys and the functions below read by them, so
// both sides must use the same constants.
constexpr const char* primaryURLKey = "NVAdvancedModelDownloadURL";
constexpr const char* fallbackURLKey = "NVAdvancedModelFallbackDownloadURL";
constexpr const char* expectedBytesKey = "NVAdvancedModelExpectedBytes";

// An address from a value that is set: only an absolute http or https address counts.
std::optional<std::string> addressFrom(std::string_view value) {
    // An unsuitable value is treated like a missing one, which lets the callers go on to their
    // next source instead of failing.
    if (value.empty() || !isSupportedHttpURL(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> environmentAddress(const char* key) {
    const char* value = std::getenv(key);
    return value ? addressFrom(value) : std::nullopt;
}

std::optional<std::string> bundleAddress(const Json& bundle, const char* key) {
    if (!bundle.is_object())
        return std::nullopt;
    // A missing entry and one that is not a string give the same result, so a wrongly typed
    // setting falls back to the next source.
    auto entry = bundle.find(key);
    if (entry == bundle.end() || !entry->is_string())
        return std::nullopt;
    return addressFrom(entry->get_ref<const std::string&>());
}

bool fallbackDisabled() {
    const char* value = std::getenv("NORVALE_DISABLE_ADVANCED_GGUF_FALLBACK");
    if (!value)
        return false;
    // Compared in lower case, so "TRUE" and "Yes" disable the fallback too. Other values, "0"
    // among them, leave it enabled.
    const std::string lower = lowercased(value);
    return lower == "1" || lower == "true" || lower == "yes";
}

std::optional<std::int64_t> positive(std::optional<std::int64_t> value) {
    // Zero and negative sizes count as not set, so advancedModelExpectedBytes moves on to the next
    // source.
    return value && *value > 0 ? value : std::nullopt;
}

// A bundle number's 64-bit value: integers as they are, fractions cut toward zero within range.
std::optional<std::int64_t> bundleNumber(const Json& value) {
    // Must come first: the JSON library also reports unsigned numbers as integers, and reading one
    // above the signed maximum as int64 would give a wrong value.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // The range is tested before the cast because converting an out-of-range or non-finite
        // double to an integer is undefined. 1234.9 becomes 1234.
        const double number = value.get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace

std::string_view modelFileName(TranslationModelTier tier) {
    // Any tier other than basic gets the 1.7B file.
    return tier == TranslationModelTier::basic ? "Qwen_Qwen3-0.6B-Q4_K_M.gguf" : "Qwen_Qwen3-1.7B-Q4_K_M.gguf";
}

std::filesystem::path localModelsDirectory() {
    const std::filesystem::path folder = applicationSupportModelsDirectory();
    // Creates the folder on demand and accepts an existing one. A failure throws filesystem_error,
    // which localModelFileURL catches but direct callers must expect.
    std::filesystem::create_directories(folder);
    return folder;
}

std::optional<std::filesystem::path> localModelFileURL(TranslationModelTier tier) {
    std::filesystem::path file;
    try {
        file = localModelsDirectory() / modelFileName(tier);
    } catch (const std::filesystem::filesystem_error&) {
        // A folder that cannot be created looks the same to the caller as a model that is not
        // there or not usable.
        return std::nullopt;
    }
    if (!isUsableModelFile(file))
        return std::nullopt;
    return file;
}

bool isUsableModelFile(const std::filesystem::path& file) {
    return isUsableGGUFModel(file);
}

std::optional<std::int64_t> modelFileSize(const std::filesystem::path& file) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file reports the size of its target;
    // folders and other special files have no size here.
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

Json modelDownloadBundleInformation() {
    Json information = Json::object();
    // Tests the first character: a setting left empty in the build adds no key, and the readers
    // then use their built-in value.
    if (*build::advancedModelDownloadURL)
        information[primaryURLKey] = build::advancedModelDownloadURL;
    if (*build::advancedModelFallbackDownloadURL)
        information[fallbackURLKey] = build::advancedModelFallbackDownloadURL;
    // Stored as text, so advancedModelExpectedBytes reads it through its string branch; numbers
    // are accepted there as well.
    if (*build::advancedModelExpectedBytes)
        information[expectedBytesKey] = build::advancedModelExpectedBytes;
    return information;
}

std::vector<std::string> advancedModelDownloadURLs(const Json& bundleInformation) {
    const bool withFallback = !fallbackDisabled();
    std::vector<std::string> addresses;
    // A usable primary address from the environment replaces the whole configuration: neither the
    // bundle nor the built-in addresses are consulted, and a fallback can only come from the
    // environment too.
    if (auto primary = environmentAddress("NORVALE_ADVANCED_GGUF_URL")) {
        addresses.push_back(*primary);
        if (withFallback)
            if (auto fallback = environmentAddress("NORVALE_ADVANCED_GGUF_FALLBACK_URL");
                fallback && *fallback != *primary)
                addresses.push_back(*fallback);
        return addresses;
    }
    addresses.push_back(
        bundleAddress(bundleInformation, primaryURLKey).value_or(std::string(builtInAdvancedModelDownloadURL)));
    if (withFallback) {
        // The fallback is looked up separately from the primary: environment, then bundle, then
        // built-in. An environment fallback can thus accompany a bundle or built-in primary.
        std::optional<std::string> configured = environmentAddress("NORVALE_ADVANCED_GGUF_FALLBACK_URL");
        if (!configured)
            configured = bundleAddress(bundleInformation, fallbackURLKey);
        std::string fallback = configured.value_or(std::string(builtInAdvancedModelFallbackDownloadURL));
        if (fallback != addresses.front())
            addresses.push_back(std::move(fallback));
    }
    return addresses;
}

std::string primaryAdvancedModelDownloadURL(const Json& bundleInformation) {
    std::vector<std::string> addresses = advancedModelDownloadURLs(bundleInformation);
    return addresses.empty() ? std::string(builtInAdvancedModelDownloadURL) : addresses.front();
}

std::int64_t advancedModelExpectedBytes(const Json& bundleInformation) {
    // A value that yields no positive number, such as "0", does not end the search; the bundle
    // entry is tried next.
    if (const char* value = std::getenv("NORVALE_ADVANCED_GGUF_BYTES"); value && *value)
        if (auto bytes = positive(decimalInteger(value)))
            return *bytes;
    if (bundleInformation.is_object()) {
        if (auto entry = bundleInformation.find(expectedBytesKey); entry != bundleInformation.end()) {
            std::optional<std::int64_t> bytes =
                entry->is_string() ? decimalInteger(entry->get_ref<const std::string&>()) : bundleNumber(*entry);
            // The same rule applies to the bundle: an entry of "-5" or 0 is passed over and the
            // default size is returned.
            if (auto usable = positive(bytes))
                return *usable;
        }
    }
    return defaultAdvancedModelBytes;
}

} // namespace norvale
