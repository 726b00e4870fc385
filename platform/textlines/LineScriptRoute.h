// Which recogniser should read a line, decided from what the PP-OCR recogniser read in it. Its model
// reads Simplified Chinese and Latin text; Japanese, Korean and Traditional Chinese lines go to
// Tesseract with the matching model, and so do lines it read with little confidence.
#pragma once

#include "platform/textlines/TextLineRecognizer.h"

#include <string>

namespace norvale {

struct LineScriptRoute {
    bool keepsReading = true; // the PP-OCR reading stands
    // Otherwise the Tesseract models to read the line with ("jpn+eng", "kor+eng", "chi_tra+eng":
    // English after the script's own model, for the English words such lines hold); empty: the
    // caller's usual models.
    std::string tesseractModels;

    bool operator==(const LineScriptRoute&) const = default;
};

// Lines read with a mean confidence below this go to Tesseract.
inline constexpr float lowReadingConfidence = 0.8f;
// And so do lines whose characters cover less than this share of their ink (see
// RecognizedTextLine::inkCoverage), or whose characters would fill less than lowInkFilling of the
// ink's length: the model dropped what it could not read (the kana of Japanese lines above all).
inline constexpr float lowInkCoverage = 0.8f;
inline constexpr float lowInkFilling = 0.75f;

LineScriptRoute routeForReading(const RecognizedTextLine& reading);

} // namespace norvale
