// A line of text typeset in one of the image core's faces, measured by its outlines and rasterised
// to count its ink.
#pragma once

#include "common/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct TypesetLineInk {
    Rect glyphBounds;         // union of the glyph outlines in pixels, y down, origin at the line's start
    double inkedFraction = 0; // of the pixels of the bounds' raster, the share drawn brighter than half
};

// Typesets `text` on one line in the face of `fontName` (FontFaces) at `pixelSize` and takes the
// bounds of its glyph outlines. When they have a positive size no wider than `maximumWidth`, draws
// the line (antialiased, unhinted, white on black) into a grey raster of the bounds' size rounded up
// (at least 2 × 2) and counts the pixels above 128; otherwise `inkedFraction` stays 0. Nothing
// without the process's QGuiApplication. Safe to call from several threads at once.
std::optional<TypesetLineInk> typesetLineInk(std::string_view fontName, const std::string& text, double pixelSize,
                                             double maximumWidth);

// A line drawn antialiased, white on black, into a grey raster of its glyph bounds rounded up.
struct LineRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey; // row by row from the top, one byte a pixel
};

// Draws `text` on one line in the face of `fontName` at `pixelSize`, as typesetLineInk does. Nothing
// when the glyph bounds are empty or wider than `maximumWidth`, or without the process's
// QGuiApplication. Safe to call from several threads at once.
std::optional<LineRaster> typesetLineRaster(std::string_view fontName, const std::string& text, double pixelSize,
                                            double maximumWidth);

} // namespace norvale
