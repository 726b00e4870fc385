// Erasing the source text of a paragraph crop: find the text pixels, fill them from their
// surroundings, and make everything else transparent. Pure C++ on a byte buffer.
#pragma once

#include "common/Geometry.h"
#include "imagecore/RGBAColor.h"

#include <cstdint>
#include <vector>

namespace norvale {

// `pixels` is width × height premultiplied RGBA, rows from the top; rectangles are in crop pixels with
// a top-left origin. `glyphBoxes` are made integral by the caller; `lineRects` follow `lineStyles`.
// Marks the pixels near each line's text colour inside the glyph boxes, adds a dark outline below light
// text, grows the mark into connected stroke pixels that differ from a uniform band around the line,
// dilates it, fills the marked pixels layer by layer from their unmarked neighbours and clears every
// other pixel to transparent. Returns the number of marked pixels; 0 leaves the buffer untouched.
std::int64_t eraseParagraphText(std::vector<std::uint8_t>& pixels, int width, int height,
                                const std::vector<Rect>& glyphBoxes, const std::vector<Rect>& lineRects,
                                const std::vector<LineStyle>& lineStyles, const RGBAColor& foreground,
                                const RGBAColor& background, double lineHeight);

// Adds to `mask` the stroke pixels around the lines that differ clearly from the line's surrounding
// band and connect to the mask.
void growTextMask(std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& pixels, int width, int height,
                  const std::vector<Rect>& lineRects, const std::vector<Rect>& glyphBoxes, double lineHeight);

// Square dilation of the interior (the one-pixel frame is left alone).
void dilateMask(std::vector<std::uint8_t>& mask, int width, int height, int radius);

} // namespace norvale
