// Recognised text lines of an image or of a region of it, in reading order, in the image's unit
// square (bottom-left origin).
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "imagecore/OCRLine.h"
#include "platform/textrecognition/TextRecognitionEngine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::TextRecognizer {

// Sets the recognition settings of `request`: accurate, language correction and detection on, and
// the languages: the preferred ones ("zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR") that the
// engine supports, in that order, then the engine's other languages. A language list the engine
// cannot report leaves the request's list as it was. Never throws.
void configure(RecognitionRequest& request, TextRecognitionEngine& engine);

// The lines of the whole image. Uses the calling thread's engine (made on first use: the first call
// on a thread takes a few hundred milliseconds). `sourceLanguage` (a BCP 47 tag), when given, is read
// first, e.g. "zh-Hant" or "ja-JP". Blocks; throws TextRecognitionError.
std::vector<OCRLine> recognize(const PixelImage& image, const std::optional<std::string>& sourceLanguage = {});

// The lines inside `regionOfInterest` (the image's unit square), expressed in the whole image's unit
// square. Throws TextRecognitionError.
std::vector<OCRLine> recognize(const PixelImage& image, const Rect& regionOfInterest,
                               const std::optional<std::string>& sourceLanguage = {});

// The parts of recognition, exposed for their callers and tests.

// Recognises with `engine` and turns the observations into sorted lines of the whole frame.
std::vector<OCRLine> performRecognition(TextRecognitionEngine& engine, const PixelImage& image,
                                        const Rect& regionOfInterest, const std::optional<std::string>& sourceLanguage);

// One observation as a line, or nothing when its reading is blank.
std::optional<OCRLine> makeLine(const RecognizedObservation& observation);

// One box per non-white-space character of the observation's reading that has a box with area.
std::vector<Rect> measureGlyphBoxes(const RecognizedObservation& observation);

// True when some scalar of `text` is not white space.
bool containsNonWhitespace(std::string_view text);

// The minimum text height for a region: 0.006 of the image, relative to the region's height.
float minimumTextHeight(const Rect& regionOfInterest);

} // namespace norvale::TextRecognizer
