// Conversions between Qt's global coordinates and the overlay's screen coordinates.
#include "realtime/shell/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace norvale {
namespace {

// Qt's widget geometry is int; keep well inside its range so sums cannot overflow.
constexpr int coordinateLimit = 1 << 24;

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int rounded(double value) {
    return clampedInt(std::round(value), -coordinateLimit, coordinateLimit);
}

} // namespace

double primaryScreenFlipHeight() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return 0;
    QRect geometry = primary->geometry();
    // QRect::bottom() is y + height - 1, so the edge is summed here: a screen at y 0 with height
    // 1080 gives 1080, not 1079.
    return double(geometry.y()) + geometry.height();
}

Rect screenRectFromQt(const QRect& rect) {
    double flip = primaryScreenFlipHeight();
    // Qt's bottom edge becomes y here: with a flip of 1080, y 100 and height 50 give 930.
    return {double(rect.x()), flip - (double(rect.y()) + rect.height()), double(rect.width()), double(rect.height())};
}

Rect screenRectFromQt(const Rect& qtRect) {
    Rect r = qtRect.standardized();
    return {r.x, primaryScreenFlipHeight() - r.maxY(), r.width, r.height};
}

Point screenPointFromQt(const QPoint& point) {
    return {double(point.x()), primaryScreenFlipHeight() - point.y()};
}

QRect qtRectFromScreen(const Rect& rect) {
    Rect r = rect.standardized();
    double flip = primaryScreenFlipHeight();
    int left = rounded(r.x);
    int top = rounded(flip - r.maxY());
    // The size comes from rounded edges, so rectangles sharing an edge still meet: x 0.4 with
    // width 1.2 gives edges 0 and 2, hence width 2.
    return {left, top, rounded(r.maxX()) - left, rounded(flip - r.y) - top};
}

QPoint qtPointFromScreen(const Point& point) {
    return {rounded(point.x), rounded(primaryScreenFlipHeight() - point.y)};
}

Point mouseLocation() {
    return screenPointFromQt(QCursor::pos());
}

} // namespace norvale
