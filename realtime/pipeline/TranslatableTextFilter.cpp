// The translatable-text decision over ICU character classes, one address pattern and the language
// recogniser.
#include "realtime/pipeline/TranslatableTextFilter.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>

namespace norvale {

namespace {

std::size_t scalarCount(std::string_view text) {
    return unicodeScalars(text).size();
}

} // namespace

bool isLetterScalar(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigitScalar(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

std::string keepingScalars(std::string_view text, bool (*belongs)(char32_t)) {
    std::string kept;
    for (char32_t scalar : unicodeScalars(text)) {
        if (belongs(scalar))
            appendUTF8(kept, scalar);
    }
    return kept;
}

bool isHanScalar(char32_t scalar) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(scalar), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

bool containsJapaneseOrKorean(std::string_view text) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 6> ranges{{
        {0x1100, 0x11FF}, // Hangul Jamo
        {0x3040, 0x30FF}, // Hiragana and Katakana
        {0x3130, 0x318F}, // Hangul Compatibility Jamo
        {0x31F0, 0x31FF}, // Katakana Phonetic Extensions
        {0xAC00, 0xD7AF}, // Hangul Syllables
        {0xFF66, 0xFF9D}, // halfwidth Katakana
    }};
    for (char32_t scalar : unicodeScalars(text)) {
        for (const auto& [first, last] : ranges) {
            if (scalar >= first && scalar <= last)
                return true;
        }
    }
    return false;
}

bool isURLLike(std::string_view text) {
    static constexpr std::array<std::string_view, 16> nonTranslatableTerms{
        "API", "URL",   "HTTP", "HTTPS", "HTML", "CSS", "JSON", "XML",
        "SQL", "UTF-8", "USB",  "PDF",   "CPU",  "GPU", "UI",   "UX"};
    static const Regex addressPattern(
        R"(^(?:https?://\S+|www\.\S+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}|)"
        R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})$)");
    std::string trimmed = trimWhitespace(text);
    if (std::find(nonTranslatableTerms.begin(), nonTranslatableTerms.end(), trimmed) != nonTranslatableTerms.end())
        return true;
    return addressPattern.search(trimmed);
}

bool isTranslatableText(std::string_view text) {
    std::string trimmed = trimWhitespace(text);
    std::string letters = keepingScalars(trimmed, isLetterScalar);
    std::size_t letterCount = scalarCount(letters);
    if (letterCount < 2)
        return false;
    if (isURLLike(trimmed))
        return false;
    // Text with more than twice as many digits as letters is a number, a code or a date.
    if (2 * letterCount < scalarCount(keepingScalars(trimmed, isDecimalDigitScalar)))
        return false;
    // Japanese and Korean are translated even when they hold Han characters.
    if (containsJapaneseOrKorean(letters))
        return true;
    std::optional<std::string> language = dominantLanguage(trimmed);
    if (!language) {
        // The recogniser gives no verdict on short labels; letters that are all Han are Chinese already,
        // and the model would only give them back unchanged.
        std::vector<char32_t> scalars = unicodeScalars(letters);
        return !std::all_of(scalars.begin(), scalars.end(), isHanScalar);
    }
    return !(*language == "zh-Hans" || *language == "zh-Hant");
}

} // namespace norvale
