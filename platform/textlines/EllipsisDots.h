// Ellipses told by their dots in a line's ink: the recognisers read "……" set mid-height in CJK text as
// a dash, a dot or nothing, and one of Tesseract's models has no "…" at all.
#pragma once

#include "platform/textlines/WordSpacing.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace norvale {

// An ellipsis in a line image: its columns [left, right], its rows [top, bottom] and how many "…" it holds.
struct EllipsisDots {
    double left = 0;
    double right = 0;
    int top = 0;
    int bottom = 0;
    std::size_t marks = 0;
};

// The ellipses in a line's ink: three dots side by side, or a multiple of three, with no other ink
// between them, alike, close together and at the middle of the glyph before them (after them at the
// start of the line); full stops sit on the baseline. The profile must hold each column's top and
// bottom.
std::vector<EllipsisDots> ellipsesInInk(const InkProfile& ink);

inline constexpr std::size_t putInEllipsis = std::numeric_limits<std::size_t>::max();

// `placed` (positions in the profile's columns) with "…" for the dots of each ellipsis in the ink.
// What was read over the dots (at its centre, or where it has none at its left: Tesseract's boxes start
// where their glyphs do but may stretch far past them) goes, but for a letter of a CJK script (a box the
// recogniser drew off its glyph); so does a dot or an ellipsis read beside them, its extent over them or up to a dot's
// pitch away. A box that reaches over the dots from before them ends before them. The "…" go before the first character
// read past the dots. `origins`, when given, receives for each character of the result the index in `placed` it came
// from, or putInEllipsis.
std::vector<PlacedCharacter> withEllipsesForDots(std::vector<PlacedCharacter> placed, const InkProfile& ink,
                                                 std::vector<std::size_t>* origins = nullptr);

} // namespace norvale
