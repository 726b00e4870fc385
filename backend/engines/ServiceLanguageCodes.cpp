// Language-code tables of DeepL and Youdao.
#include "backend/engines/ServiceLanguageCodes.h"

#include <array>

namespace norvale {

// Maps this system's language codes to DeepL's and Youdao's by exact comparison. Special cases,
// such as the Chinese aliases, are tested first, then a list of codes needing only upper case or
// no change; whatever is left returns the caller's fallback unchecked.
std::string deepLLanguageCode(std::string_view code, std::string_view fallback) {
    if (code == "zh-Hans" || code == "zh-CHS" || code == "zh")
        return "ZH-HANS";
    if (code == "zh-Hant" || code == "zh-CHT")
        return "ZH-HANT";
    if (code == "en")
        return "EN-US";
    if (code == "pt")
        return "PT-BR";
    // The size must match the entries: a spare slot would be an empty view, which an empty code
    // would match.
    static constexpr std::array<std::string_view, 19> sameLetters = {"ja", "ko", "fr", "de", "es", "ru", "it",
                                                                     "nl", "pl", "tr", "ar", "uk", "sv", "da",
                                                                     "fi", "el", "cs", "hu", "ro"};
    for (auto letters : sameLetters) {
        if (code == letters) {
            std::string upper(letters);
            for (char& c : upper)
                c = static_cast<char>(c - 'a' + 'A');
            return upper;
        }
    }
    return std::string(fallback);
}

std::string youdaoLanguageCode(std::string_view code, std::string_view fallback) {
    if (code == "auto")
        return std::string(fallback);
    if (code == "zh-Hans" || code == "zh-CHS" || code == "zh")
        return "zh-CHS";
    if (code == "zh-Hant" || code == "zh-CHT")
        return "zh-CHT";
    for (std::string_view same : {"en", "ja", "ko", "fr", "de", "es", "ru"})
        if (code == same)
            return std::string(code);
    return std::string(fallback);
}

} // namespace norvale
