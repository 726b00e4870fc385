// Routing a line by the script of its first reading.
#include "platform/textlines/LineScriptRoute.h"

#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/textlines/NumberWords.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace norvale {

namespace {

// The length of "%" or "@" in ink heights, among CJK characters.
constexpr double broadSignLength = 0.9;

// Whether `c` is one of the ASCII characters of `set`.
bool isOneOf(char32_t c, const char* set) {
    return c > 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

// A Latin character's advance in ems, in the sans faces of screens.
double latinAdvance(char32_t c) {
    if (c == U' ')
        return 0.32;
    if (isOneOf(c, "iljI!|.,:;'`"))
        return 0.28;
    if (c == U'f' || c == U't' || c == U'r' || c == U'-')
        return 0.38;
    if (c == U'm' || c == U'w' || c == U'M' || c == U'W')
        return 0.9;
    if (c == U'%' || c == U'@')
        return 0.95;
    if (c >= U'A' && c <= U'Z')
        return 0.68;
    if (c >= U'0' && c <= U'9')
        return 0.64;
    if (c >= U'a' && c <= U'z')
        return 0.56;
    return 0.6;
}

// The length of a reading of Latin text in heights of its ink: its characters' advances over the
// height its ink spans, in ems, from the x-height or the capitals' and ascenders' height down to the
// baseline or the descenders'. A word in capitals, digits or bold letters measures more than half
// its height a character; a sentence with descenders, less.
double latinLengthInHeights(const std::vector<char32_t>& scalars) {
    double advances = 0;
    bool tall = false, descends = false, comma = false;
    for (char32_t c : scalars) {
        advances += latinAdvance(c);
        tall = tall || c >= 0x80 || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
               isOneOf(c, "bdfhklt!?/()[]{}|%$&#@'\"\\");
        descends = descends || isOneOf(c, "gjpqy()[]{}|@");
        comma = comma || c == U',' || c == U';';
    }
    const double height = (tall ? 0.73 : 0.55) + (descends ? 0.23 : comma ? 0.12 : 0);
    return advances / height;
}

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

// Whether a reading holds at least as many Traditional-only characters as Simplified-only ones, and
// some. The model, trained on Simplified text, reads many Traditional glyphs as their Simplified
// forms, so a Traditional line often comes back mixed; a Simplified line seldom gains a Traditional
// form.
bool leansTraditional(const std::string& text) {
    const ChineseFormCounts counts = chineseFormCounts(text);
    return counts.traditional > 0 && 2 * counts.traditional >= counts.simplified;
}

// A number with a letter "l" or "I" among its digits ("1l", "10l", "1l1"): in some fonts (DejaVu Sans at
// 13 px) the model reads a "1" beside other digits so, and surely.
bool holdsANumberWithALetterForAOne(std::string_view text) {
    const auto words = wordsBetweenSpaces(text);
    return std::any_of(words.begin(), words.end(), [&](const auto& range) {
        const std::string_view word = text.substr(range.first, range.second - range.first);
        return isNumberWith(word, "lI") && word.find_first_of("lI") != std::string_view::npos;
    });
}

} // namespace

bool isHangulCharacter(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool isKanaCharacter(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9D);
}

bool leftTextUnread(const RecognizedTextLine& reading) {
    return reading.inkCoverage < lowInkCoverage || reading.unreadInkInHeights >= unreadCharacterLength;
}

LineScriptRoute routeForReading(const RecognizedTextLine& reading) {
    const std::string& text = reading.text;
    std::vector<char32_t> scalars = unicodeScalars(text);
    // The model knows two Hangul syllables and five kana: any of them means a Korean or Japanese
    // line it cannot read.
    if (std::any_of(scalars.begin(), scalars.end(), isHangulCharacter))
        return {false, koreanTesseractModels};
    if (std::any_of(scalars.begin(), scalars.end(), isKanaCharacter))
        return {false, "jpn"};
    // A reading the model doubts, or one that left out much of the line's ink, says too little
    // about the script.
    if (reading.confidence < lowReadingConfidence || reading.inkCoverage < lowInkCoverage)
        return {false, ""};
    // The length the read characters would take, in line heights: about one for CJK characters,
    // under half for others. Too short a reading of a line with Han characters is a Japanese line
    // without its kana. A reading without CJK characters is held to the length of Latin text (see
    // latinLengthInHeights): at half a height a letter, one in ten well-read lines of the screen
    // corpus went to Tesseract, short words in capitals and digits above all.
    std::size_t wideCount = 0;
    for (char32_t c : scalars)
        wideCount += isHan(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ? 1 : 0;
    const bool allWide = wideCount == scalars.size();
    // "%" and "@" are about as wide as the ink is high, in a short number ("-4%") as much as a digit.
    const auto broadSigns = static_cast<std::size_t>(
        std::count_if(scalars.begin(), scalars.end(), [](char32_t c) { return c == U'%' || c == U'@'; }));
    const double length = wideCount == 0 ? latinLengthInHeights(scalars)
                                         : double(wideCount) + 0.4 * double(scalars.size() - wideCount - broadSigns) +
                                               broadSignLength * double(broadSigns);
    // A short reading of CJK characters alone is held to its ink's length more strictly: one
    // character's own shape sets its ink's length (an icon read as 口 is wider than a square), and in
    // a long line one character more or less is within what fonts' proportions vary by.
    const bool strict = allWide && scalars.size() >= 2 && scalars.size() <= shortWideReading;
    if (length < (strict ? lowWideInkFilling : lowInkFilling) * reading.inkLengthInHeights)
        return {false, std::any_of(scalars.begin(), scalars.end(), isHan) ? "jpn" : ""};
    if (leansTraditional(text))
        return {false, traditionalTesseractModels};
    // A character unread inside the line, or a sign at its end that the model does not know ("€"):
    // the line goes to Tesseract, whose reading the first one checks.
    if (reading.unreadInkInHeights >= unreadCharacterLength)
        return {false, ""};
    // A full stop or comma after a Han character leaves a stretch a few times narrower.
    const bool hanAtAnEnd = !scalars.empty() && (isHan(scalars.front()) || isHan(scalars.back()));
    if (reading.unreadEndInHeights >= (hanAtAnEnd ? unreadMarkLength : unreadCharacterLength))
        return {false, "", true};
    // A "1" read as a letter in a number: Tesseract reads the line, checked against this reading.
    if (holdsANumberWithALetterForAOne(text))
        return {false, ""};
    return {};
}

} // namespace norvale
