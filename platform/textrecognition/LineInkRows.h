// The rows of a found line that its own ink spans. A text detector's boxes stand a few pixels clear of
// the text, by an amount that depends on what lies around it, and take in the edge of a bar or a
// toolbar right above or below the line: patches and erasing need the text's own rows.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

#include <vector>

namespace norvale {

// `box` (pixels of `page`, a grey8 page with dark text on a light background) with its top and bottom
// moved to the first and last rows that hold ink within its columns. Bands of inked rows at either
// edge, set apart from the rest by a blank row, are left out when they are rules: no taller than a
// quarter of the text (2 pixels at least) and inked across most of the box's width, as the edge of a
// bar is. The box is kept as it is when it holds no ink, or when the page is not grey8.
Rect inkTightRows(const PixelImage& page, const Rect& box);

// `box` grown up and down through the ink that its top or bottom row cuts (a roof or an accent above a
// line found a little too low), to the first blank row, where that lies at most a quarter of its
// height away. A box whose edge rows hold no ink is kept as it is, and so are lines set so close
// together that no blank row parts them.
Rect withTheStrokesItCuts(const PixelImage& page, const Rect& box);

// The lines that `box` holds one above another, each across the box's width: a detector that sees a
// page reduced (a whole screen) takes lines set close together for one, above all a terminal's in a
// bitmap font, whose one-pixel strokes fade at the reduced size. The box is cut in the middle of the
// longest blank run (rows within its columns with at most a fiftieth of them inked) between two
// bands of letters that look like lines: each at least 5 rows high, at least three times as wide as
// high, with a row inked across a twentieth of the box, one no more than 2.5 times as high as the
// other, the blank run shorter than either (the leading between lines, not the space between two
// strokes of one character). Two bands that begin and end at the same columns with no more than
// three tenths of the shorter one's height between them stay together: the upper and lower parts of a
// line of Han or Hangul characters. Ink set apart from the first or last line by more blank rows than
// it is high (a window's edge) is left out. `box` alone when nothing is cut.
std::vector<Rect> linesOneAboveAnother(const PixelImage& page, const Rect& box);

} // namespace norvale
