// Routing a line by the script of its first reading.
#include "platform/textlines/LineScriptRoute.h"

#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"

#include <algorithm>

namespace norvale {

namespace {

bool isHangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool isKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9D);
}

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

} // namespace

LineScriptRoute routeForReading(const RecognizedTextLine& reading) {
    const std::string& text = reading.text;
    std::vector<char32_t> scalars = unicodeScalars(text);
    // The model knows two Hangul syllables and five kana: any of them means a Korean or Japanese
    // line it cannot read.
    if (std::any_of(scalars.begin(), scalars.end(), isHangul))
        return {false, "kor+eng"};
    if (std::any_of(scalars.begin(), scalars.end(), isKana))
        return {false, "jpn+eng"};
    // A reading the model doubts, or one that left out much of the line's ink, says too little
    // about the script.
    if (reading.confidence < lowReadingConfidence || reading.inkCoverage < lowInkCoverage)
        return {false, ""};
    // The length the read characters would take, in line heights: about one for CJK characters,
    // under half for others. Too short a reading of a line with Han characters is a Japanese line
    // without its kana.
    double length = 0;
    for (char32_t c : scalars)
        length += isHan(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ? 1.0 : 0.4;
    if (length < lowInkFilling * reading.inkLengthInHeights)
        return {false, std::any_of(scalars.begin(), scalars.end(), isHan) ? "jpn+eng" : ""};
    if (std::any_of(scalars.begin(), scalars.end(), isHan) && chineseScript(text, "") == "zh-Hant")
        return {false, "chi_tra+eng"};
    return {};
}

} // namespace norvale
