// One recognition pass over the whole image, its lines sorted into rows and joined.
#include "backend/image/ImageTextRecognition.h"

#include "common/text/TextUtilities.h"
#include "imagecore/PrecedenceSort.h"
#include "imagecore/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvale {
namespace {

// Wider than the image core's row tolerance: these commands want whole visual rows.
constexpr double rowTolerance = 0.025;
constexpr double roundingSlack = 1e-12;

struct TextLine {
    std::string text;
    Rect box;
};

// Two lines share a row when their centres are close both on the image's scale and on their own:
// on a dense screen the next line down lies well within 2.5 % of the image height, yet it is the next
// row, not a neighbour to be ordered by its left edge.
bool precedes(const TextLine& a, const TextLine& b) {
    double apart = std::fabs(a.box.midY() - b.box.midY());
    double halfLine = std::min(a.box.height, b.box.height) / 2;
    if (apart > rowTolerance + roundingSlack || apart > halfLine + roundingSlack)
        return a.box.midY() > b.box.midY();
    return a.box.minX() < b.box.minX();
}

} // namespace

std::string recognizeImageText(const PixelImage& image) {
    TextRecognitionEngine& engine = threadTextRecognitionEngine();
    RecognitionRequest request;
    TextRecognizer::configure(request, engine);

    std::vector<TextLine> lines;
    for (const RecognizedObservation& observation : engine.recognize(image, request)) {
        std::string text = trimWhitespace(observation.text);
        if (!text.empty())
            lines.push_back({std::move(text), observation.boundingBox});
    }
    stableSortByPrecedence(lines, precedes);

    std::string joined;
    for (const TextLine& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line.text;
    }
    return joined;
}

} // namespace norvale
