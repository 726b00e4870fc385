// The overlay's screen coordinates: points with the origin at the bottom-left corner of the primary
// screen and y up, as the model's panel frame and the capture rectangle are given. Qt places windows
// with the origin at the top-left of the virtual desktop and y down; these convert between the two by
// flipping about the primary screen's bottom edge. GUI thread only.
#pragma once

#include "common/Geometry.h"

#include <QPoint>
#include <QRect>

namespace norvale {

// Qt's global y of the primary screen's bottom edge: y-up 0. Zero when there is no screen.
double primaryScreenFlipHeight();

Rect screenRectFromQt(const QRect& rect);
// A rectangle in Qt's global coordinates, not rounded.
Rect screenRectFromQt(const Rect& qtRect);
Point screenPointFromQt(const QPoint& point);

// Whole pixels, rounded and limited to Qt's coordinate range.
QRect qtRectFromScreen(const Rect& rect);
QPoint qtPointFromScreen(const Point& point);

// The mouse position in screen coordinates.
Point mouseLocation();

} // namespace norvale
