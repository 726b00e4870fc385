// Readings compared outside their CJK letters.
#include "platform/textrecognition/HangulReadAsHan.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"

#include <algorithm>

namespace norvale {
namespace {

// A Korean page has this many lines of this many syllables at least.
constexpr int fewestKoreanLines = 2;
constexpr std::size_t fewestSyllables = 2;
// Hangul read as Han comes in this many Han characters at most.
constexpr std::size_t mostHanCharacters = 2;
// The Korean model's reading replaces the other from this confidence on; from the lower one where both
// read the same characters beside the Han ones (the digits of an amount).
constexpr float fairlySure = 0.7f;
constexpr float confirmedByTheRest = 0.5f;

std::size_t countOf(const std::string& text, bool (*is)(char32_t)) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    return static_cast<std::size_t>(std::count_if(scalars.begin(), scalars.end(), is));
}

// The text without its Han characters, Hangul and spaces.
std::u32string withoutCjkLetters(const std::string& text) {
    std::u32string rest;
    for (char32_t c : unicodeScalars(text))
        if (!isHanCharacter(c) && !isHangulCharacter(c) && c != U' ')
            rest.push_back(c);
    return rest;
}

} // namespace

bool pageWritesKorean(const std::vector<const LineReading*>& readings) {
    return std::count_if(readings.begin(), readings.end(), [](const LineReading* reading) {
               return countOf(reading->text, isHangulCharacter) >= fewestSyllables;
           }) >= fewestKoreanLines;
}

bool mayBeHangulReadAsHan(const LineReading& reading) {
    const std::size_t han = countOf(reading.text, isHanCharacter);
    return han >= 1 && han <= mostHanCharacters && countOf(reading.text, isKanaCharacter) == 0 &&
           countOf(reading.text, isHangulCharacter) == 0;
}

bool replacesHanWithHangul(const LineReading& model, const LineReading& korean) {
    const std::u32string rest = withoutCjkLetters(model.text);
    return countOf(korean.text, isHangulCharacter) > 0 && rest == withoutCjkLetters(korean.text) &&
           korean.confidence >= (rest.empty() ? fairlySure : confirmedByTheRest);
}

} // namespace norvale
