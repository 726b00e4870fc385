// The two halves of recognition, each replaceable: a finder that gives the boxes of a page's text
// lines, and a recogniser that reads one line. Both take grey pages made by
// normalizedForRecognition (dark text on a light background); boxes are pixels, origin top-left.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "platform/textrecognition/TextRecognitionEngine.h"

#include <string>
#include <vector>

namespace norvale {

// What a line recogniser read in one line image.
struct LineReading {
    std::string text;     // UTF-8; spaces between words, none between CJK characters
    float confidence = 0; // 0...1
    // Byte ranges of `text` with their boxes in the line image's pixels.
    std::vector<RecognizedCharacterBox> characters;
    // The confidence over its Han characters, kana and Hangul alone, where a Tesseract model read it (0
    // otherwise): how sure the model of a CJK script was of its own letters, beside Latin words that
    // another model reads better.
    float cjkLetterConfidence = 0;
};

// A text line found on a page: its box and, when known, its baseline (two points on it).
struct FoundLine {
    Rect box;
    bool hasBaseline = false;
    Point baselineStart, baselineEnd;
    bool onLightTextBar = false; // found on a tinted bar that holds light marks (a title bar)
};

class TextLineFinder {
public:
    virtual ~TextLineFinder() = default;
    // The text lines of `page`, one per line and column, in no particular order.
    virtual std::vector<FoundLine> findLines(const PixelImage& page) = 0;
};

// Reads one line image. Not thread-safe: one recogniser per thread.
class LineTextRecognizer {
public:
    virtual ~LineTextRecognizer() = default;
    // `preferredModels` names the reading to try first (see TesseractTextRecognitionEngine::
    // modelsForLanguages); the recogniser may pick another script when that one reads better.
    virtual LineReading readLine(const PixelImage& line, const std::string& preferredModels) = 0;
};

} // namespace norvale
