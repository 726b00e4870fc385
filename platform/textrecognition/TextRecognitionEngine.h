// The text recogniser behind the image core: what it is asked and what it reports, independent of
// the library that does the work.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvale {

// Settings of one recognition run.
struct RecognitionRequest {
    // Recognition languages as BCP 47 tags, most wanted first (e.g. "zh-Hans", "en-US").
    // Empty: the engine's default.
    std::vector<std::string> recognitionLanguages;
    bool accurate = true;
    bool usesLanguageCorrection = true;
    bool automaticallyDetectsLanguage = true;
    // Part of the image to read, in its unit square (bottom-left origin).
    Rect regionOfInterest{0, 0, 1, 1};
    // Lines lower than this fraction of the region's height are not reported.
    double minimumTextHeight = 0;
};

// The box of one character (a grapheme cluster) of an observation's text.
struct RecognizedCharacterBox {
    std::size_t begin = 0; // byte range in RecognizedObservation::text
    std::size_t end = 0;
    Rect box;
};

// One recognised text line. Every geometry is in the region of interest's unit square, origin
// bottom-left.
struct RecognizedObservation {
    std::string text;     // the best reading, white space as recognised
    float confidence = 0; // of that reading, 0...1
    Rect boundingBox;     // axis-aligned box of the line
    Point topLeft, topRight, bottomLeft, bottomRight;
    std::vector<RecognizedCharacterBox> characterBoxes; // characters that have a box, in text order

    // The box of the character that starts at byte `begin` and ends at `end`, if the engine has one.
    std::optional<Rect> boxOfCharacter(std::size_t begin, std::size_t end) const;
};

// The recogniser could not run (missing language data, unreadable image).
class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TextRecognitionEngine {
public:
    virtual ~TextRecognitionEngine() = default;

    // Recognition languages this engine can read, as BCP 47 tags, in the engine's own order.
    // Throws TextRecognitionError when it cannot tell.
    virtual std::vector<std::string> supportedRecognitionLanguages() = 0;

    // Reads the text lines of `image` inside the request's region. Blocks until done; lines come in
    // the engine's order. Throws TextRecognitionError.
    virtual std::vector<RecognizedObservation> recognize(const PixelImage& image,
                                                         const RecognitionRequest& request) = 0;
};

// The calling thread's engine, made on first use and kept until the thread ends (its first
// recognition loads the models: a few hundred milliseconds). Use it from that thread only.
TextRecognitionEngine& threadTextRecognitionEngine();

} // namespace norvale
