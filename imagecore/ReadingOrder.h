// Reading order of recognised lines and paragraphs: rows top to bottom, left to right within a row.
#pragma once

#include "common/Geometry.h"
#include "imagecore/OCRLine.h"
#include "imagecore/TextParagraph.h"

#include <vector>

namespace norvale {

// Boxes whose vertical centres are at most this far apart (unit-square heights) share a row.
inline constexpr double readingOrderRowTolerance = 0.018;

// True when `a` comes first: the higher one when their centres are more than the tolerance apart,
// else the one further left. Not transitive: sort with sortInReadingOrder only.
bool precedesInReadingOrder(const Rect& a, const Rect& b);

// Stable in-place sorts by the elements' bounding boxes.
void sortInReadingOrder(std::vector<OCRLine>& lines);
void sortInReadingOrder(std::vector<TextParagraph>& paragraphs);

} // namespace norvale
