// One recognised text line and its slant geometry, in the image's unit square (bottom-left origin).
#pragma once

#include "common/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace norvale {

// The axis of a possibly slanted line.
struct LineGeometry {
    Point start;       // midpoint of the left edge
    Point end;         // midpoint of the right edge
    double height = 0; // mean vertical extent of the left and right edges

    bool operator==(const LineGeometry&) const = default;
};

struct OCRLine {
    std::string text;             // white space collapsed to single spaces and trimmed; never empty
    Rect boundingBox;             // the recogniser's axis-aligned box
    float confidence = 0;         // of the chosen reading, 0...1
    std::vector<Rect> glyphBoxes; // one per non-space character that has a box, in text order
    std::optional<LineGeometry> geometry;

    bool operator==(const OCRLine&) const = default;

    // The same line in the frame of which `rect` (in that frame's unit square) is a part.
    OCRLine mapped(const Rect& rect) const;
    // The same line moved by dx and dy unit-square units.
    OCRLine offsetBy(double dx, double dy) const { return mapped({dx, dy, 1, 1}); }
};

} // namespace norvale
