// Screen pixels made ready for a recogniser trained on dark print on white paper.
#pragma once

#include "common/PixelImage.h"

#include <cstdint>

namespace norvale {

// On a page or line made ready for recognition, ink is what is darker than this.
inline constexpr std::uint8_t normalizedInkLevel = 160;

// Grey pixels of the part [left, right) × [top, bottom) of `image`, transparent parts as white.
PixelImage greyPixels(const PixelImage& image, int left, int top, int right, int bottom);

// `grey` (grey8) with dark text on a light background everywhere: each area whose background is
// dark (dark themes, dark desktops, a dark pane beside a light one) is inverted on its own, and the
// contrast between text and its local background is stretched to the full range, so that small grey
// UI text becomes as black as body text. Flat areas become white.
PixelImage normalizedForRecognition(const PixelImage& grey);

// One text line with dark text on white: `grey` holds the line's box, rows [top, bottom), between
// rows of context above and below. The line's background is its commonest level, its text what
// differs most from it (lighter on a dark background), and the contrast between them is stretched to
// the full range; frame and pane borders (a column inked through the context rows, a row inked
// across the line) become white. Returns the line's rows alone. A line's own box sees a title bar, a
// table header or a terminal as they are, where areas of the whole page mix them. A line found on a
// tinted bar that holds light marks (`onLightTextBar`, a title bar) and is several times as long as
// it is high is light text wherever its light strokes are about as many as its dark ones: the bar's
// buttons and the letters' shadow may reach further from the bar's level than the letters do.
PixelImage normalizedLineForRecognition(const PixelImage& grey, int top, int bottom, bool onLightTextBar = false);

// Clears the faint marks of a line made dark on white (grey8) that hold no ink: what is left of the
// smoothed edge of an area cleared beside the text (a badge's rounded corners), which a recogniser
// reads as a quote or a colon. Only for lines where such an area was cleared: a window's buttons of
// light grey glyphs are faint marks too.
void clearFaintMarks(PixelImage& line);

} // namespace norvale
