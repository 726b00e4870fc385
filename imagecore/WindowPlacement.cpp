// Window placement over Qt's screens.
#include "imagecore/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace norvale::WindowPlacement {
namespace {

Rect rectFromQt(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

} // namespace

bool contains(const Rect& rect, const Point& point) {
    return rect.minX() <= point.x && point.x < rect.maxX() && rect.minY() <= point.y && point.y < rect.maxY();
}

Rect frame(const Size& size, const Point& point, const Rect& visibleFrame) {
    const Rect& v = visibleFrame;
    double width = std::min(v.width, size.width);
    double height = std::min(v.height, size.height);
    double x = point.x - width / 2;
    if (x <= v.minX())
        x = v.minX();
    if (v.maxX() - width < x)
        x = v.maxX() - width;
    double y = point.y - height / 2;
    if (y <= v.minY())
        y = v.minY();
    if (v.maxY() - height < y)
        y = v.maxY() - height;
    return {x, y, width, height};
}

QScreen* screen(const QPoint& point) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* candidate : screens)
        if (contains(rectFromQt(candidate->geometry()), {double(point.x()), double(point.y())}))
            return candidate;
    return screens.isEmpty() ? nullptr : screens.first();
}

void place(QWindow& window, const QPoint& point) {
    QScreen* display = screen(point);
    if (display == nullptr)
        return;
    // The window manager's frame (title bar, borders) is part of the window as the user sees it, so
    // it is the framed window that must fit the display. The margins are known once the window is
    // mapped; before that they are zero.
    const QMargins margins = window.frameMargins();
    const QRect current = window.geometry();
    const double framedWidth = double(current.width()) + margins.left() + margins.right();
    const double framedHeight = double(current.height()) + margins.top() + margins.bottom();
    Rect placed = frame({framedWidth, framedHeight}, {double(point.x()), double(point.y())},
                        rectFromQt(display->availableGeometry()));
    // Whole pixels; the frame lies inside the display's integer geometry, so the values fit an int.
    const int x = static_cast<int>(std::lround(placed.x)) + margins.left();
    const int y = static_cast<int>(std::lround(placed.y)) + margins.top();
    const int width = std::max(1, static_cast<int>(std::lround(placed.width)) - margins.left() - margins.right());
    const int height = std::max(1, static_cast<int>(std::lround(placed.height)) - margins.top() - margins.bottom());
    window.setGeometry(x, y, width, height);
}

} // namespace norvale::WindowPlacement
