// Moving a recognised line into another frame of reference.
#include "imagecore/OCRLine.h"

#include <cmath>

namespace norvale {

// Scales the line's box, glyph boxes and axis to the size of `rect`, then shifts them to its
// origin; text and confidence stay unchanged. In a rect at x 0.5 of width 0.5, a box at x 0.2 of
// width 0.4 lands at 0.6, width 0.2.
OCRLine OCRLine::mapped(const Rect& rect) const {
    Rect r = rect.standardized();
    auto mapBox = [&](const Rect& box) {
        return Rect{r.x + box.x * r.width, r.y + box.y * r.height, r.width * std::fabs(box.width),
                    r.height * std::fabs(box.height)};
    };
    auto mapPoint = [&](const Point& p) { return Point{r.x + r.width * p.x, r.y + r.height * p.y}; };

    OCRLine line;
    line.text = text;
    line.confidence = confidence;
    line.boundingBox = mapBox(boundingBox);
    line.glyphBoxes.reserve(glyphBoxes.size());
    for (const Rect& box : glyphBoxes)
        line.glyphBoxes.push_back(mapBox(box));
    if (geometry)
        line.geometry = LineGeometry{mapPoint(geometry->start), mapPoint(geometry->end), geometry->height * r.height};
    return line;
}

} // namespace norvale
