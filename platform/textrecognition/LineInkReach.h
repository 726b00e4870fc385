// How far found lines reach along their ink. The text detector reads a large screen at a reduced size,
// where small text thins out: a line's box can stop short of its last letters ("in the afterno"), or one
// line come back as two boxes in one row, broken inside a word ("If the conr", "nnection drops").
#pragma once

#include "common/PixelImage.h"
#include "platform/textrecognition/TextLineRecognition.h"

#include <vector>

namespace norvale {

// Widens each line of `lines` (pixels of `page`, a grey8 page with dark text on a light background) that
// is at least twice as wide as high to the right, the way its text runs, for as long as ink follows in
// its middle rows without a blank run of half its height, at most two line heights and never over a
// frame (a column inked right above and below the line), then joins the lines of one row that come to
// overlap. Ink runs on like that across letters and word spaces, not between a row's separate labels
// or columns. Lines stay as they are on a page that is not grey8.
void reachAlongTheirInk(std::vector<FoundLine>& lines, const PixelImage& page);

} // namespace norvale
