// The routed languages of one request: preferences, the detected source, the decided target and the
// user's own languages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct BackendRequest;

// Every field except the preferences and the detected source holds a known code; the preferences hold a
// known code or "auto"; the detected source a known code or "unknown"; the resolved target is never "auto".
struct LanguageRouting {
    std::string sourceLanguagePreference = "auto";
    std::string targetLanguagePreference = "auto";
    std::string detectedSourceLanguage = "unknown";
    std::string resolvedTargetLanguage = "zh-Hans";
    std::string firstLanguage = "zh-Hans";
    std::string secondLanguage = "en";
    std::vector<std::string> commonLanguages;

    bool operator==(const LanguageRouting&) const = default;
};

// The target of an "auto" request: the second language when the detected language is the first one or
// both are Chinese, else the first language ("unknown" included).
std::string resolveAutoTargetLanguage(std::string_view detected, std::string_view firstLanguage,
                                      std::string_view secondLanguage);

// Routes the request's languages for `sourceText`. Runs source detection (the platform recogniser) only
// when the source preference is "auto". Never fails; unusable codes take their field's default.
LanguageRouting resolveLanguageRouting(const BackendRequest& request, std::string_view sourceText);

} // namespace norvale
