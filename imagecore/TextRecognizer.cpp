// Recognition over the per-thread engine: settings, observation to line, glyph boxes, reading order.
#include "imagecore/TextRecognizer.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ReadingOrder.h"

#include <algorithm>

namespace norvale::TextRecognizer {
namespace {

// Turns an image, or a region of it, into text lines in reading order. Both recognize overloads
// pass the calling thread's engine to performRecognition, which builds a request, runs the engine
// and turns each observation into a line. Lines are mapped from the region to the whole image
// before sorting, so the order is decided in final coordinates. The order of this array is the
// order in which configure lists these languages.
constexpr const char* preferredLanguages[] = {"zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR"};

} // namespace

void configure(RecognitionRequest& request, TextRecognitionEngine& engine) {
    request.accurate = true;
    request.usesLanguageCorrection = true;
    request.automaticallyDetectsLanguage = true;
    std::vector<std::string> supported;
    try {
        supported = engine.supportedRecognitionLanguages();
    } catch (const TextRecognitionError&) {
        return;
    }
    // An empty report must not replace the request's own list with an empty one.
    if (supported.empty())
        return;
    std::vector<std::string> languages;
    // Looping over the preferred array, not the engine's list, fixes the order: {"fr-FR", "en-US",
    // "zh-Hans"} becomes zh-Hans, en-US, then fr-FR from the second loop.
    for (const char* preferred : preferredLanguages)
        if (std::find(supported.begin(), supported.end(), preferred) != supported.end())
            languages.push_back(preferred);
    for (const std::string& language : supported)
        if (std::find(std::begin(preferredLanguages), std::end(preferredLanguages), language) ==
            std::end(preferredLanguages))
            languages.push_back(language);
    request.recognitionLanguages = std::move(languages);
}

float minimumTextHeight(const Rect& regionOfInterest) {
    double height = regionOfInterest.standardized().height;
    // Written as a negation so that NaN also ends here, as well as a height of zero.
    if (!(height > 0))
        return 1.0f;
    // A region 0.25 high gives 0.006 / 0.25 = 0.024; regions lower than 0.006 are capped at 1.
    return static_cast<float>(std::min(0.006 / height, 1.0));
}

bool containsNonWhitespace(std::string_view text) {
    for (char32_t scalar : unicodeScalars(text))
        if (!isWhitespaceOrNewline(scalar))
            return true;
    return false;
}

std::vector<Rect> measureGlyphBoxes(const RecognizedObservation& observation) {
    std::vector<Rect> boxes;
    std::vector<std::size_t> boundaries = graphemeBoundaries(observation.text);
    // Neighbouring boundaries enclose one grapheme. Writing i + 1 on the left keeps an empty list
    // from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::size_t begin = boundaries[i], end = boundaries[i + 1];
        if (!containsNonWhitespace(std::string_view(observation.text).substr(begin, end - begin)))
            continue;
        std::optional<Rect> box = observation.boxOfCharacter(begin, end);
        if (box && box->width > 0 && box->height > 0)
            boxes.push_back(*box);
    }
    return boxes;
}

std::optional<OCRLine> makeLine(const RecognizedObservation& observation) {
    static const Regex whitespaceRun("\\s+");
    std::string text = trimWhitespace(whitespaceRun.replaceAll(observation.text, " "));
    if (text.empty())
        return std::nullopt;
    OCRLine line;
    line.text = std::move(text);
    line.boundingBox = observation.boundingBox;
    line.confidence = observation.confidence;
    // Measured on the observation's own text, because the box offsets refer to it and not to the
    // collapsed, trimmed copy in line.text.
    line.glyphBoxes = measureGlyphBoxes(observation);
    const Point &tl = observation.topLeft, &tr = observation.topRight, &bl = observation.bottomLeft,
                &br = observation.bottomRight;
    // The baseline ends are the midpoints of the left and right edges, and the height is the mean
    // of both edges: edge heights of 0.10 and 0.12 give 0.11.
    line.geometry = LineGeometry{{(tl.x + bl.x) / 2, (tl.y + bl.y) / 2},
                                 {(tr.x + br.x) / 2, (tr.y + br.y) / 2},
                                 ((tl.y - bl.y) + (tr.y - br.y)) / 2};
    return line;
}

std::vector<OCRLine> performRecognition(TextRecognitionEngine& engine, const PixelImage& image,
                                        const Rect& regionOfInterest,
                                        const std::optional<std::string>& sourceLanguage) {
    RecognitionRequest request;
    request.regionOfInterest = regionOfInterest;
    configure(request, engine);
    // Must follow configure, which assigns the whole list and would discard a language inserted
    // earlier.
    if (sourceLanguage && !sourceLanguage->empty())
        request.recognitionLanguages.insert(request.recognitionLanguages.begin(), *sourceLanguage);
    request.minimumTextHeight = minimumTextHeight(regionOfInterest);

    std::vector<OCRLine> lines;
    for (const RecognizedObservation& observation : engine.recognize(image, request))
        if (std::optional<OCRLine> line = makeLine(observation))
            lines.push_back(line->mapped(regionOfInterest));
    sortInReadingOrder(lines);
    return lines;
}

std::vector<OCRLine> recognize(const PixelImage& image, const std::optional<std::string>& sourceLanguage) {
    return performRecognition(threadTextRecognitionEngine(), image, {0, 0, 1, 1}, sourceLanguage);
}

std::vector<OCRLine> recognize(const PixelImage& image, const Rect& regionOfInterest,
                               const std::optional<std::string>& sourceLanguage) {
    return performRecognition(threadTextRecognitionEngine(), image, regionOfInterest, sourceLanguage);
}

} // namespace norvale::TextRecognizer
