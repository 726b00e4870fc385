// Reading order of recognised lines and paragraphs.
#include "imagecore/ReadingOrder.h"

#include "imagecore/PrecedenceSort.h"

#include <cmath>

namespace norvale {

// Centres exactly the tolerance apart share a row, also when the subtraction rounds up a little.
constexpr double roundingSlack = 1e-12;

bool precedesInReadingOrder(const Rect& a, const Rect& b) {
    if (std::fabs(a.midY() - b.midY()) > readingOrderRowTolerance + roundingSlack)
        return a.midY() > b.midY();
    return a.minX() < b.minX();
}

void sortInReadingOrder(std::vector<OCRLine>& lines) {
    stableSortByPrecedence(
        lines, [](const OCRLine& a, const OCRLine& b) { return precedesInReadingOrder(a.boundingBox, b.boundingBox); });
}

void sortInReadingOrder(std::vector<TextParagraph>& paragraphs) {
    stableSortByPrecedence(paragraphs, [](const TextParagraph& a, const TextParagraph& b) {
        return precedesInReadingOrder(a.boundingBox, b.boundingBox);
    });
}

} // namespace norvale
