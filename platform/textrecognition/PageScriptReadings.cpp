// Readings counted by script and compared outside their CJK letters.
#include "platform/textrecognition/PageScriptReadings.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/WordSpacing.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace norvale {
namespace {

// A page is in a script when it has this many lines of this many of the script's letters at least.
constexpr std::ptrdiff_t fewestScriptLines = 2;
constexpr std::size_t fewestScriptLetters = 2;
// Hangul read as Han comes in this many Han characters at most.
constexpr std::size_t mostHanForHangul = 2;
// Or as a whole line of them, from this many on: the model makes Han characters of every syllable of a
// line it takes for Chinese; or from fewer on, where Latin letters or digits stand among them (Chinese
// that a Korean page quotes comes in Han characters and its own marks).
constexpr std::size_t fewestHanOfAWholeLine = 8;
// A Korean reading that differs from the model's outside the Han characters replaces it where it holds
// at least this many syllables more than the model read Han characters.
constexpr std::size_t syllablesReadAsLatin = 3;
// The page model's reading replaces the other from this confidence on; from the lower one where both
// read the same Latin letters or digits beside the CJK ones.
constexpr float fairlySure = 0.7f;
// How sure a Korean reading must be to replace a reading of Han characters and kana (see
// replacesTheModelsHan).
constexpr float kanaAmongHanOnAKoreanPage = 0.6f;
constexpr float confirmedByTheRest = 0.4f;

std::size_t countOf(const std::string& text, bool (*is)(char32_t)) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    return static_cast<std::size_t>(std::count_if(scalars.begin(), scalars.end(), is));
}

// The text without its CJK letters and spaces.
std::u32string withoutCjkLetters(const std::string& text) {
    std::u32string rest;
    for (char32_t c : unicodeScalars(text))
        if (!isHanCharacter(c) && !isHangulCharacter(c) && !isKanaCharacter(c) && c != U' ')
            rest.push_back(c);
    return rest;
}

bool holdsLatinOrDigits(const std::u32string& text) {
    return std::any_of(text.begin(), text.end(), [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    });
}

// Whether `text`, with `han` Han characters, reads a whole line of Hangul as Han characters.
bool readsAWholeLineAsHan(const std::string& text, std::size_t han) {
    return han >= fewestHanOfAWholeLine || (han > mostHanForHangul && holdsLatinOrDigits(withoutCjkLetters(text)));
}

} // namespace

PageScript pageScriptOf(const std::vector<const LineReading*>& readings) {
    auto linesWith = [&](bool (*is)(char32_t)) {
        return std::count_if(readings.begin(), readings.end(), [&](const LineReading* reading) {
            return countOf(reading->text, is) >= fewestScriptLetters;
        });
    };
    const bool korean = linesWith([](char32_t c) { return isHangulSyllable(c); }) >= fewestScriptLines;
    const bool japanese = linesWith(isKanaCharacter) >= fewestScriptLines;
    return korean == japanese ? PageScript::other : korean ? PageScript::korean : PageScript::japanese;
}

const char* tesseractModelsFor(PageScript script) {
    switch (script) {
    case PageScript::korean:
        return koreanTesseractModels;
    case PageScript::japanese:
        return "jpn";
    case PageScript::other:
        break;
    }
    return "";
}

bool mayBeReadAsHan(const LineReading& reading, PageScript script) {
    const std::size_t han = countOf(reading.text, isHanCharacter);
    if (script == PageScript::other || han == 0 || countOf(reading.text, isHangulCharacter) > 0)
        return false;
    // A whole line read as Chinese may hold a kana character or two where a syllable looked like one.
    if (script == PageScript::korean && readsAWholeLineAsHan(reading.text, han))
        return true;
    if (countOf(reading.text, isKanaCharacter) > 0)
        return false;
    return script == PageScript::japanese || han <= mostHanForHangul;
}

bool replacesTheModelsHan(const LineReading& model, const LineReading& againAsRead, PageScript script) {
    // The line model's Latin letters and digits go into the reading that replaces its own: the page's
    // model need be sure of its own script's letters alone.
    LineReading again = againAsRead;
    again.confidence = std::max(again.confidence, again.cjkLetterConfidence);
    // A whole line of Hangul that the model read as Han characters, whatever it made of the rest.
    const std::size_t han = countOf(model.text, isHanCharacter);
    // A Han reading with kana among it is the Japanese model's of a Korean line: no Korean page holds
    // such a line whole, so a Korean reading need only be as sure as a confirmable one.
    const bool withKana = countOf(model.text, isKanaCharacter) > 0;
    if (script == PageScript::korean && han > mostHanForHangul)
        return readsAWholeLineAsHan(model.text, han) &&
               (again.confidence >= (withKana ? kanaAmongHanOnAKoreanPage : fairlySure) ||
                again.confidence >= model.confidence) &&
               4 * countOf(again.text, [](char32_t c) { return isHangulSyllable(c); }) >= 3 * han &&
               countOf(again.text, isHanCharacter) == 0;
    const std::u32string rest = withoutCjkLetters(model.text);
    const std::u32string againRest = withoutCjkLetters(again.text);
    if (again.text == model.text)
        return false;
    if (rest != againRest) {
        // The model reads a kana it does not know as the ASCII sign it looks like ("<" for "く"): without
        // those, the rest must agree, and the page's model be fairly sure.
        std::u32string withoutSigns;
        for (char32_t c : rest)
            if (!(c < 0x80 && std::ispunct(static_cast<int>(c)) != 0))
                withoutSigns.push_back(c);
        if (script == PageScript::japanese)
            return withoutSigns == againRest && countOf(again.text, isKanaCharacter) > 0 &&
                   again.confidence >= fairlySure;
        // The model reads syllables as Latin letters and digits as well ("7H" for "개", "7LH" for "기내"):
        // a fairly sure Korean reading of many more syllables than the model read Han characters, and
        // no Han character, is the line's.
        return script == PageScript::korean && again.confidence >= fairlySure &&
               countOf(again.text, [](char32_t c) { return isHangulSyllable(c); }) >= han + syllablesReadAsLatin &&
               countOf(again.text, isHanCharacter) == 0;
    }
    const bool besideLatinOrDigits = holdsLatinOrDigits(rest);
    const bool ownLetters = script == PageScript::korean
                                ? countOf(again.text, [](char32_t c) { return isHangulSyllable(c); }) > 0
                                : countOf(again.text, isKanaCharacter) > 0 || besideLatinOrDigits;
    return ownLetters && again.confidence >= (besideLatinOrDigits ? confirmedByTheRest : fairlySure);
}

std::optional<LineReading> withFormsTheModelCannotWrite(const LineReading& model, const LineReading& again,
                                                        const std::function<bool(const std::string&)>& modelWrites) {
    const std::vector<char32_t> read = unicodeScalars(model.text), other = unicodeScalars(again.text);
    if (read.size() != other.size())
        return std::nullopt;
    std::vector<char32_t> written = read;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] == other[i] || !isHanCharacter(read[i]) || !isHanCharacter(other[i]))
            continue;
        std::string form;
        appendUTF8(form, other[i]);
        if (!modelWrites(form))
            written[i] = other[i];
    }
    if (written == read)
        return std::nullopt;
    LineReading reading = model;
    rewriteScalars(reading, [&](std::string& out, char32_t, std::size_t i) {
        if (i < written.size())
            appendUTF8(out, written[i]);
    });
    return reading;
}

} // namespace norvale
