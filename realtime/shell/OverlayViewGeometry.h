// Where the overlay views draw: the badge and close square in view coordinates, and the placement of
// results recognised in an earlier capture rectangle. Plain arithmetic.
//
// Screen rectangles (panel frame, capture rectangles) are in points with the origin at the bottom-left
// of the primary screen and y up. View rectangles have the origin at the view's top-left and y down.
// Unit rectangles are in the unit square of a capture rectangle with a bottom-left origin.
#pragma once

#include "common/Geometry.h"

#include <vector>

namespace norvale {

// The 24 × 24 close square, 18 points in from the right and top edges of a view `viewWidth` wide
// covering the panel, in view coordinates (the container's closeButtonRect, flipped).
inline Rect closeButtonRectInView(double viewWidth) {
    return {viewWidth - 42, 18, 24, 24};
}

// The "preview" badge near the top-left corner, in view coordinates.
inline constexpr Rect previewBadgeRect{26, 17, 58, 20};

// Where the top-left corner of a capture rectangle `capturedIn` lies relative to the top-left corner
// of the current capture rectangle, in view coordinates: the shift that keeps results over the screen
// content they were recognised in after the panel moved.
inline Point capturedInOffset(const Rect& capturedIn, const Rect& current) {
    return {capturedIn.minX() - current.minX(), current.maxY() - capturedIn.maxY()};
}

// A unit rectangle of a capture area `area` points large, in that area's view coordinates.
inline Rect placedUnitRect(const Rect& unit, const Size& area) {
    return {unit.minX() * area.width, (1 - unit.maxY()) * area.height, unit.width * area.width,
            unit.height * area.height};
}

// The frames (in the coordinates of the `capturedIn` area) of the unit rectangles that still show
// inside the current capture area, in their order; those entirely outside it are left out.
inline std::vector<Rect> visibleUnitRectFrames(const std::vector<Rect>& units, const Rect& capturedIn,
                                               const Rect& current) {
    std::vector<Rect> frames;
    Size area{capturedIn.width, capturedIn.height};
    Point offset = capturedInOffset(capturedIn, current);
    Rect currentArea{0, 0, current.width, current.height};
    for (const Rect& unit : units) {
        Rect frame = placedUnitRect(unit, area);
        Rect shifted{frame.x + offset.x, frame.y + offset.y, frame.width, frame.height};
        if (!shifted.intersected(currentArea).isEmpty())
            frames.push_back(frame);
    }
    return frames;
}

} // namespace norvale
