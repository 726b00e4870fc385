// Routing a line by the script of its first reading.
#include "platform/textlines/LineScriptRoute.h"

#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"

#include <algorithm>

namespace norvale {

namespace {

// The length of "%" or "@" in ink heights.
constexpr double broadSignLength = 0.9;

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

// Whether a reading holds at least as many Traditional-only characters as Simplified-only ones, and
// some. The model, trained on Simplified text, reads many Traditional glyphs as their Simplified
// forms, so a Traditional line often comes back mixed; a Simplified line seldom gains a Traditional
// form.
bool leansTraditional(const std::vector<char32_t>& scalars) {
    int traditional = 0, simplified = 0;
    for (char32_t c : scalars) {
        if (!isHan(c))
            continue;
        std::string character;
        appendUTF8(character, c);
        const std::string script = chineseScript(character, "");
        traditional += script == "zh-Hant" ? 1 : 0;
        simplified += script == "zh-Hans" ? 1 : 0;
    }
    return traditional > 0 && 2 * traditional >= simplified;
}

} // namespace

bool isHangulCharacter(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool isKanaCharacter(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9D);
}

LineScriptRoute routeForReading(const RecognizedTextLine& reading) {
    const std::string& text = reading.text;
    std::vector<char32_t> scalars = unicodeScalars(text);
    // The model knows two Hangul syllables and five kana: any of them means a Korean or Japanese
    // line it cannot read.
    if (std::any_of(scalars.begin(), scalars.end(), isHangulCharacter))
        return {false, "kor"};
    if (std::any_of(scalars.begin(), scalars.end(), isKanaCharacter))
        return {false, "jpn"};
    // A reading the model doubts, or one that left out much of the line's ink, says too little
    // about the script.
    if (reading.confidence < lowReadingConfidence || reading.inkCoverage < lowInkCoverage)
        return {false, ""};
    // The length the read characters would take, in line heights: about one for CJK characters,
    // under half for others. Too short a reading of a line with Han characters is a Japanese line
    // without its kana. A reading without CJK characters is held to the length of Latin text, whose
    // letters measure about half the ink's height each (a median of 0.51 on the screen corpus, up to
    // 0.73 for a short word in capitals): at 0.4 two in five well-read Latin lines went to Tesseract.
    std::size_t wideCount = 0;
    for (char32_t c : scalars)
        wideCount += isHan(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ? 1 : 0;
    const bool allWide = wideCount == scalars.size();
    const double narrowLength = wideCount == 0 ? 0.55 : 0.4;
    // "%" and "@" are about as wide as the ink is high, in a short number ("-4%") as much as a digit.
    const auto broadSigns = static_cast<std::size_t>(
        std::count_if(scalars.begin(), scalars.end(), [](char32_t c) { return c == U'%' || c == U'@'; }));
    const double length = double(wideCount) + narrowLength * double(scalars.size() - wideCount - broadSigns) +
                          broadSignLength * double(broadSigns);
    // A short reading of CJK characters alone is held to its ink's length more strictly: one
    // character's own shape sets its ink's length (an icon read as 口 is wider than a square), and in
    // a long line one character more or less is within what fonts' proportions vary by.
    const bool strict = allWide && scalars.size() >= 2 && scalars.size() <= shortWideReading;
    if (length < (strict ? lowWideInkFilling : lowInkFilling) * reading.inkLengthInHeights)
        return {false, std::any_of(scalars.begin(), scalars.end(), isHan) ? "jpn" : ""};
    if (leansTraditional(scalars))
        return {false, "chi_tra"};
    return {};
}

} // namespace norvale
