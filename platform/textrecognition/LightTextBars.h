// Narrow bars of a mid-tone colour that hold lighter marks: a window manager's tinted title bar, a
// selected row, a coloured header. A text detector that reads the whole screen at a reduced size loses
// their small light text, and the areas of the page mix a bar with the frame and the page around it.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

#include <vector>

namespace norvale {

// The bars of `grey` (grey8; other formats give none), in its pixels: bands between two long
// horizontal edges 12 to 48 rows apart, whose commonest level is neither near black nor near white,
// and in which a few pixels are clearly lighter than that level. Overlapping bands come back as one.
std::vector<Rect> lightTextBars(const PixelImage& grey);

} // namespace norvale
