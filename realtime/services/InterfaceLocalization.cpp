// The interface language: resource bundle search, language choice, the current bundle and lookups.
#include "realtime/services/InterfaceLocalization.h"

#include "common/ExecutablePath.h"
#include "common/ResourceDirectory.h"
#include "common/text/TextUtilities.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace norvale {
namespace {

constexpr std::string_view bundleFolderName = "NorvaleNative_NorvaleRealtimeWindow.bundle";
constexpr std::string_view tableFileName = "Localizable.strings";

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// A missing file and a table that does not parse both give nullopt.
std::optional<LocalizationTable> readTable(const std::filesystem::path& folder) {
    std::ifstream in(folder / tableFileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return parseStringsTable(content.str());
}

std::mutex& uiBundleLock() {
    static std::mutex lock;
    return lock;
}

// Guarded by uiBundleLock(); made on first use.
std::shared_ptr<const UIBundle>& currentBundleSlot() {
    static std::shared_ptr<const UIBundle> bundle;
    return bundle;
}

// A locale identifier as the environment writes it ("ja_JP.UTF-8@euro" -> "ja_JP"); empty for the
// C and POSIX locales, which name no language.
std::string languageOfLocaleVariable(std::string_view value) {
    // Without a "." or "@" the search gives npos and the whole value is kept. "C.UTF-8" is cut to
    // "C" and so names no language.
    std::string_view name = value.substr(0, value.find_first_of(".@"));
    if (name == "C" || name == "POSIX")
        return {};
    return std::string(name);
}

class StringsParser {
public:
    // A leading UTF-8 byte order mark is stepped over; otherwise it would be taken for the start
    // of the first key and fail the parse.
    explicit StringsParser(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            position_ = 3;
    }

    // Reads `key = value ;` entries until the text ends, with space and comments allowed between
    // the parts. The text may end only between entries: a single missing semicolon rejects the
    // whole table, not just its entry.
    std::optional<LocalizationTable> parse() {
        LocalizationTable table;
        while (true) {
            if (!skipSpaceAndComments())
                return std::nullopt;
            if (position_ == text_.size())
                return table;
            std::optional<std::string> key = token();
            if (!key || !skipSpaceAndComments() || !consume('='))
                return std::nullopt;
            if (!skipSpaceAndComments())
                return std::nullopt;
            std::optional<std::string> value = token();
            if (!value || !skipSpaceAndComments() || !consume(';'))
                return std::nullopt;
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    bool consume(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    // False on an unterminated block comment.
    bool skipSpaceAndComments() {
        while (position_ < text_.size()) {
            char c = text_[position_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                std::size_t end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                std::size_t end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos)
                    return false;
                position_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash belongs to a bare word, so a comment right after one needs a space before it:
    // `a//b` is read as a single word.
    static bool isBareWordCharacter(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
               c == ':' || c == '.' || c == '-';
    }

    std::optional<std::string> token() {
        if (consume('"'))
            return quoted();
        std::size_t start = position_;
        while (position_ < text_.size() && isBareWordCharacter(text_[position_]))
            ++position_;
        // An empty bare word is an error, whereas `""` is a valid empty text returned by quoted().
        if (position_ == start)
            return std::nullopt;
        return std::string(text_.substr(start, position_ - start));
    }

    std::optional<std::uint32_t> hexDigits(std::size_t count) {
        // `position_` never passes the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - position_ < count)
            return std::nullopt;
        std::uint32_t value = 0;
        // from_chars stops at the first character that is no hex digit, so the end is compared
        // too: "00g1" would otherwise pass as 0.
        auto [end, error] = std::from_chars(text_.data() + position_, text_.data() + position_ + count, value, 16);
        if (error != std::errc() || end != text_.data() + position_ + count)
            return std::nullopt;
        position_ += count;
        return value;
    }

    // After the opening quote; up to and including the closing one.
    std::optional<std::string> quoted() {
        std::string result;
        while (position_ < text_.size()) {
            char c = text_[position_++];
            if (c == '"')
                return result;
            if (c != '\\') {
                result.push_back(c);
                continue;
            }
            if (position_ == text_.size())
                return std::nullopt;
            char escaped = text_[position_++];
            switch (escaped) {
            case 'n':
                result.push_back('\n');
                break;
            case 't':
                result.push_back('\t');
                break;
            case 'r':
                result.push_back('\r');
                break;
            case 'u':
            case 'U': {
                std::optional<std::uint32_t> unit = hexDigits(4);
                if (!unit)
                    return std::nullopt;
                char32_t scalar = *unit;
                if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(position_, 2) == "\\u") {
                    position_ += 2;
                    std::optional<std::uint32_t> low = hexDigits(4);
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    scalar = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*unit >= 0xD800 && *unit <= 0xDFFF) {
                    return std::nullopt;
                }
                appendUTF8(result, scalar);
                break;
            }
            // Covers \" and \\, and lets an unknown escape stand for its own character: \q gives
            // q.
            default:
                result.push_back(escaped);
                break;
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::string UIBundle::localizedString(std::string_view key, std::string_view fallback) const {
    // The table's transparent comparison lets find() take the string_view without building a
    // string.
    if (table_) {
        if (auto it = table_->find(key); it != table_->end())
            return it->second;
    }
    return std::string(fallback);
}

const std::optional<std::filesystem::path>& realtimeResourceBundle() {
    // The result is kept even when nothing was found, so a bundle folder created later is not
    // noticed until the next start.
    static const std::optional<std::filesystem::path> bundle = [] {
        std::error_code error;
        std::optional<std::filesystem::path> candidates[2];
        if (std::optional<std::filesystem::path> resources = resourceDirectory())
            candidates[0] = *resources / bundleFolderName;
        if (std::optional<std::filesystem::path> executable = executablePath())
            candidates[1] = executable->parent_path() / bundleFolderName;
        for (const auto& candidate : candidates) {
            // With the error code, a path that cannot be examined counts as no directory instead
            // of throwing.
            if (candidate && std::filesystem::is_directory(*candidate, error))
                return candidate;
        }
        return std::optional<std::filesystem::path>();
    }();
    return bundle;
}

std::string uiLanguageCode(std::string_view localeIdentifier) {
    std::string identifier = asciiLowercased(localeIdentifier);
    for (char& c : identifier) {
        if (c == '_')
            c = '-';
    }
    auto startsWith = [&](std::string_view prefix) { return identifier.starts_with(prefix); };
    // These prefixes must be tested before the plain "zh" below, which would otherwise claim them.
    // "zh_TW" arrives here as "zh-tw" and gives "zh-Hant", while "zh_SG" falls through to
    // "zh-Hans".
    if (startsWith("zh-hant") || startsWith("zh-tw") || startsWith("zh-hk") || startsWith("zh-mo"))
        return "zh-Hant";
    if (startsWith("zh"))
        return "zh-Hans";
    if (startsWith("pt"))
        return "pt-BR";
    for (std::string_view code : {"en", "ja", "ko", "de", "es", "fr"}) {
        // The code must match whole or be followed by a hyphen, so "es-MX" gives "es" but "est"
        // does not and ends up as "en".
        if (identifier == code || startsWith(std::string(code) + "-"))
            return std::string(code);
    }
    return "en";
}

std::shared_ptr<const UIBundle> uiLocalizationBundle(std::string_view localeIdentifier,
                                                     const std::optional<std::filesystem::path>& resourceBundle) {
    if (!resourceBundle)
        return std::make_shared<const UIBundle>(std::string(), std::nullopt);
    std::string code = uiLanguageCode(localeIdentifier);
    std::error_code error;
    // The second name matters on case-sensitive file systems, where "zh-Hant.lproj" and
    // "zh-hant.lproj" differ. The bundle carries the usual spelling of the code either way.
    for (const std::string& name : {code, asciiLowercased(code)}) {
        std::filesystem::path folder = *resourceBundle / (name + ".lproj");
        // The first existing folder ends the search, even when its table is missing or unreadable;
        // the bundle then has a code but no table.
        if (std::filesystem::is_directory(folder, error))
            return std::make_shared<const UIBundle>(code, readTable(folder));
    }
    return std::make_shared<const UIBundle>(std::string(), std::nullopt);
}

std::shared_ptr<const UIBundle> uiLocalizationBundle(std::string_view localeIdentifier) {
    return uiLocalizationBundle(localeIdentifier, realtimeResourceBundle());
}

std::string initialUILocaleIdentifier() {
    // An empty value is returned as it is, and uiLanguageCode() turns it into "en".
    if (const char* chosen = std::getenv("NORVALE_UI_LOCALE"))
        return chosen;
    if (const char* languages = std::getenv("LANGUAGE")) {
        std::string_view list = languages;
        // Just the first entry of the list is looked at: "de_AT:fr" gives "de_AT". With "C:fr" the
        // result is empty and the variables below decide.
        std::string first = languageOfLocaleVariable(list.substr(0, list.find(':')));
        if (!first.empty())
            return first;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset. LC_ALL=C, however, settles on "en" without looking at
        // LANG.
        if (const char* value = std::getenv(variable); value && *value) {
            // The first variable that is set decides, as for the C library's own choice.
            std::string language = languageOfLocaleVariable(value);
            return language.empty() ? "en" : language;
        }
    }
    return "en";
}

std::shared_ptr<const UIBundle> currentUIBundle() {
    std::lock_guard lock(uiBundleLock());
    std::shared_ptr<const UIBundle>& slot = currentBundleSlot();
    // The table is loaded while the lock is held, so threads arriving together parse it once and
    // the others wait. Nothing called from here may use currentUIBundle() or setCurrentUIBundle(),
    // because the mutex is not recursive and the thread would block itself.
    if (!slot)
        slot = uiLocalizationBundle(initialUILocaleIdentifier());
    return slot;
}

// After a null `bundle`, the next lookup builds one from the environment again.
void setCurrentUIBundle(std::shared_ptr<const UIBundle> bundle) {
    std::shared_ptr<const UIBundle> replaced;
    {
        std::lock_guard lock(uiBundleLock());
        // The old bundle is moved out rather than overwritten, because dropping its last reference
        // frees a whole table, and lookups would wait for that.
        replaced = std::exchange(currentBundleSlot(), std::move(bundle));
    }
    // `replaced` is released here, outside the lock.
}

std::string localizedString(std::string_view key, std::string_view /*comment*/) {
    return currentUIBundle()->localizedString(key, key);
}

std::string relocalizedStatusText(const std::string& text, const UIBundle& oldBundle) {
    if (!oldBundle.table())
        return text;
    // Searches every value, as the table is ordered by key. When several keys share the same text,
    // the first key in that order is used. Only a whole match counts, so a text composed from a
    // looked-up part stays as it is.
    for (const auto& [key, value] : *oldBundle.table()) {
        // If the current table lacks the key, the text stays in the old language.
        if (value == text)
            return currentUIBundle()->localizedString(key, text);
    }
    return text;
}

std::optional<LocalizationTable> parseStringsTable(std::string_view text) {
    if (!isValidUTF8(text))
        return std::nullopt;
    std::optional<LocalizationTable> table = StringsParser(text).parse();
    if (table) {
        // A single invalid key or value discards the whole table, as a syntax error does.
        for (const auto& [key, value] : *table) {
            if (!isValidUTF8(key) || !isValidUTF8(value))
                return std::nullopt;
        }
    }
    return table;
}

} // namespace norvale
