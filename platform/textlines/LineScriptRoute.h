// Which recogniser should read a line, decided from what the PP-OCR recogniser read in it. Its model
// reads Simplified Chinese and Latin text; Japanese, Korean and Traditional Chinese lines go to
// Tesseract with the matching model, and so do lines it read with little confidence.
#pragma once

#include "platform/textlines/TextLineRecognizer.h"

#include <cstddef>
#include <string>

namespace norvale {

struct LineScriptRoute {
    bool keepsReading = true; // the PP-OCR reading stands
    // Otherwise the Tesseract models to read the line with ("jpn", "kor", "chi_tra"); empty: the
    // caller's usual models.
    std::string tesseractModels;
    // Sent on only for ink unread at an end of the line: a sign the model does not know ("€").
    bool forSignsAtEnds = false;

    bool operator==(const LineScriptRoute&) const = default;
};

// The Tesseract models that read the scripts the PP-OCR model reads, and Korean.
inline constexpr const char* modelScriptsTesseractModels = "eng+chi_sim";
inline constexpr const char* koreanTesseractModels = "kor";
inline constexpr const char* traditionalTesseractModels = "chi_tra";

// Lines read with a mean confidence below this go to Tesseract.
inline constexpr float lowReadingConfidence = 0.8f;
// And so do lines whose characters cover less than this share of their ink (see
// RecognizedTextLine::inkCoverage), or whose characters would fill less than lowInkFilling of the
// ink's length: the model dropped what it could not read (the kana of Japanese lines above all).
// A short reading of CJK characters alone (up to shortWideReading), each about a square of the ink's
// height, fills the whole length: short of lowWideInkFilling, one character of a few is missing
// ("变更保存" for "変更を保存").
inline constexpr float lowInkCoverage = 0.8f;
inline constexpr float lowInkFilling = 0.75f;
inline constexpr float lowWideInkFilling = 0.92f;
inline constexpr std::size_t shortWideReading = 6;
// A stretch of ink at least this many of its heights long where the model read nothing, between
// characters it read, is a character of a script it does not know (see
// RecognizedTextLine::unreadInkInHeights): a Hangul syllable between digits.
inline constexpr float unreadCharacterLength = 0.6f;
// At an end of a line beside a Han character, a stretch this long is a CJK mark the model dropped
// ("字符" for "字符。" in small type).
inline constexpr float unreadMarkLength = 0.1f;

// Whether the model left a character's worth of the line unread, or much of it (see lowInkCoverage).
bool leftTextUnread(const RecognizedTextLine& reading);

LineScriptRoute routeForReading(const RecognizedTextLine& reading);

// Whether the scalar is Korean Hangul (syllables, jamo, compatibility jamo).
bool isHangulCharacter(char32_t scalar);

// Whether the scalar is Japanese kana (hiragana, katakana, their half-width forms).
bool isKanaCharacter(char32_t scalar);

} // namespace norvale
