// Puts a window of a wanted size centred on a point, inside the visible part of the display under it.
#pragma once

#include "common/Geometry.h"

class QPoint;
class QScreen;
class QWindow;

namespace norvale::WindowPlacement {

using norvale::Size;

// True when the point lies in the rectangle; the minimum edges belong to it, the maximum ones do not.
bool contains(const Rect& rect, const Point& point);

// The frame of the wanted size, shrunk to fit `visibleFrame`, centred on `point` and pushed inside
// `visibleFrame`. Pure; the same in y-up and y-down coordinates, since it only centres and clamps.
Rect frame(const Size& size, const Point& point, const Rect& visibleFrame);

// The display whose full frame holds the point (Qt's global coordinates, y down), else the first
// display, else nullptr. Needs the process's QGuiApplication.
QScreen* screen(const QPoint& point);

// Moves and, where needed, shrinks the window so that the window with its window-manager frame is
// frame(framed size, point, the display's available geometry). The frame's margins count only once
// the window is mapped, so a window placed before it is shown should be placed again once exposed.
// Does nothing without a display. Call on the GUI thread.
void place(QWindow& window, const QPoint& point);

} // namespace norvale::WindowPlacement
