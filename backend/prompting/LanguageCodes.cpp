// Known language codes, their normalisation and display names.
#include "backend/prompting/LanguageCodes.h"

#include <algorithm>
#include <utility>

namespace norvale {

namespace {

// Maps loosely written codes onto the known ones by exact comparison, and codes onto the English
// names used in prompts by a linear search of this table. The table holds the same 30 codes as
// knownLanguageCodes, and the two must be kept in step. A code added only to that list would pass
// normalisation but appear in prompts as the bare code.
constexpr std::pair<std::string_view, std::string_view> displayNames[] = {
    {"zh-Hans", "Simplified Chinese"},
    {"zh-Hant", "Traditional Chinese"},
    {"en", "English"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"fr", "French"},
    {"de", "German"},
    {"es", "Spanish"},
    {"ru", "Russian"},
    {"pt", "Portuguese"},
    {"it", "Italian"},
    {"nl", "Dutch"},
    {"pl", "Polish"},
    {"tr", "Turkish"},
    {"ar", "Arabic"},
    {"hi", "Hindi"},
    {"vi", "Vietnamese"},
    {"th", "Thai"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"uk", "Ukrainian"},
    {"he", "Hebrew"},
    {"sv", "Swedish"},
    {"no", "Norwegian"},
    {"da", "Danish"},
    {"fi", "Finnish"},
    {"el", "Greek"},
    {"cs", "Czech"},
    {"hu", "Hungarian"},
    {"ro", "Romanian"},
};

} // namespace

bool isKnownLanguageCode(std::string_view code) {
    return std::find(knownLanguageCodes.begin(), knownLanguageCodes.end(), code) != knownLanguageCodes.end();
}

bool isChineseLanguageCode(std::string_view code) {
    return code == "zh-Hans" || code == "zh-Hant";
}

std::string normalizeLanguageCode(const std::optional<std::string>& code, std::string_view fallback, bool allowAuto) {
    if (!code)
        return std::string(fallback);
    const std::string& value = *code;
    // Tested on its own because "auto" is not among the known codes and would otherwise end as the
    // fallback even when allowed.
    if (value == autoLanguageMarker)
        return std::string(allowAuto ? autoLanguageMarker : fallback);
    if (value == "zh-Hans" || value == "zh-CHS" || value == "zh")
        return "zh-Hans";
    if (value == "zh-Hant" || value == "zh-CHT")
        return "zh-Hant";
    if (isKnownLanguageCode(value))
        return value;
    // The fallback is returned unchecked, so callers can pass "" and recognise an unusable code by
    // the empty result.
    return std::string(fallback);
}

std::string languageDisplayName(std::string_view code) {
    for (const auto& [known, name] : displayNames) {
        if (known == code)
            return std::string(name);
    }
    return std::string(code);
}

} // namespace norvale
