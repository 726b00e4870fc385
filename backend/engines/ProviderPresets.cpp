// Display names and presets of configured providers.
#include "backend/engines/ProviderPresets.h"

#include "common/text/TextUtilities.h"

#include <charconv>
#include <cmath>

namespace norvale {

namespace {

// Turns a user's provider configuration, whose numbers arrive as text, into a display name and a
// ready model preset. modelPresetFromConfig does the assembly: it takes the name from
// providerDisplayName and passes both number texts through parseDecimalNumber, whose nullopt
// selects the defaults below. Blank or unreadable input therefore falls back instead of failing.
constexpr double defaultConfiguredTemperature = 0.08;
constexpr double defaultConfiguredTimeoutSeconds = 45;
constexpr std::int32_t configuredThinkingBudget = 2048;
// The name a provider configuration carries until the user names it.
constexpr std::string_view placeholderProviderName = "翻译服务";

} // namespace

std::string providerDisplayName(const BackendProviderConfig& config, std::string_view defaultName) {
    if (auto displayName = trimmedNonEmpty(config.displayName))
        return *displayName;
    // The comparison runs on the trimmed name, so the placeholder with spaces around it is skipped
    // too. A displayName equal to the placeholder is still used.
    if (auto name = trimmedNonEmpty(config.name); name && *name != placeholderProviderName)
        return *name;
    if (config.providerId != "deepl")
        if (auto model = trimmedNonEmpty(config.customModel))
            return *model;
    return std::string(defaultName);
}

std::optional<double> parseDecimalNumber(const std::optional<std::string>& text) {
    auto trimmed = trimmedNonEmpty(text);
    if (!trimmed)
        return std::nullopt;
    std::string_view digits = *trimmed;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1); // from_chars takes no plus sign
        if (digits.starts_with('-') || digits.starts_with('+'))
            return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow such as "1e999" sets the error, "60s" stops before the end, and "inf" parses but is
    // not finite. A lone "+" leaves no digits and fails as well.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

ModelPreset modelPresetFromConfig(const BackendProviderConfig& config, std::string_view defaultName,
                                  std::string_view defaultModel) {
    ModelPreset preset;
    preset.id = config.id;
    preset.name = providerDisplayName(config, defaultName);
    preset.model = trimmedNonEmpty(config.customModel).value_or(std::string(defaultModel));
    preset.temperature = parseDecimalNumber(config.temperature).value_or(defaultConfiguredTemperature);
    // An unset switch compares unequal to true, so the preset always holds an explicit true or
    // false here, never nullopt.
    preset.enableThinking = config.enableReasoning == true;
    if (*preset.enableThinking)
        preset.thinkingBudget = configuredThinkingBudget;
    // Only the syntax is checked, not the range: "-1" comes through as -1.
    preset.timeout = parseDecimalNumber(config.timeoutSeconds).value_or(defaultConfiguredTimeoutSeconds);
    preset.additionalSystemInstruction = trimmedNonEmpty(config.systemInstruction);
    return preset;
}

} // namespace norvale
