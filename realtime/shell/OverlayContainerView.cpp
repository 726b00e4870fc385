// The overlay container's hit zones, mouse handling and cursors.
#include "realtime/shell/OverlayContainerView.h"

#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/ScreenCoordinates.h"

#include <QMouseEvent>

namespace norvale {
namespace {

// Minimum edges inside, maximum edges outside, as cursor zones are tested.
bool zoneContains(const Rect& rect, const Point& point) {
    return rect.minX() <= point.x && point.x < rect.maxX() && rect.minY() <= point.y && point.y < rect.maxY();
}

Qt::CursorShape qtCursor(OverlayCursor cursor) {
    switch (cursor) {
    case OverlayCursor::resizeUpDown:
        return Qt::SizeVerCursor;
    case OverlayCursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case OverlayCursor::openHand:
        return Qt::OpenHandCursor;
    case OverlayCursor::arrow:
        return Qt::ArrowCursor;
    }
    return Qt::ArrowCursor;
}

} // namespace

OverlayContainerView::OverlayContainerView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

void OverlayContainerView::pinToEdges(QWidget* view) {
    pinned_.emplace_back(view);
    view->setGeometry(rect());
}

Point OverlayContainerView::containerPoint(const QPointF& widgetPosition) const {
    return {widgetPosition.x(), height() - widgetPosition.y()};
}

Rect OverlayContainerView::widgetRect(const Rect& containerRect) const {
    Rect r = containerRect.standardized();
    return {r.x, height() - r.maxY(), r.width, r.height};
}

Rect OverlayContainerView::containerRect(const QRect& widgetRect) const {
    return {double(widgetRect.x()), double(height() - widgetRect.y() - widgetRect.height()), double(widgetRect.width()),
            double(widgetRect.height())};
}

std::optional<ResizeHandle> OverlayContainerView::resizeHandle(const Point& point) const {
    return norvale::resizeHandle(point, {double(width()), double(height())});
}

std::optional<Rect> OverlayContainerView::shownFrame(const QPointer<QWidget>& view) const {
    if (view.isNull() || view->isHidden())
        return std::nullopt;
    return containerRect(view->geometry());
}

OverlayCursor OverlayContainerView::cursorAt(const Point& point) const {
    const double w = width();
    const double h = height();
    std::vector<std::pair<Rect, OverlayCursor>> zones{
        {{0, h - 22, 22, 22}, OverlayCursor::resizeUpDown},
        {{w - 22, h - 22, 22, 22}, OverlayCursor::resizeUpDown},
        {{0, 0, 22, 22}, OverlayCursor::resizeUpDown},
        {{w - 22, 0, 22, 22}, OverlayCursor::resizeUpDown},
        {{0, 12, 12, h - 24}, OverlayCursor::resizeLeftRight},
        {{w - 12, 12, 12, h - 24}, OverlayCursor::resizeLeftRight},
        {{12, h - 12, w - 24, 12}, OverlayCursor::resizeUpDown},
        {{12, 0, w - 24, 12}, OverlayCursor::resizeUpDown},
        {bounds().insetBy(12, 12), OverlayCursor::openHand},
        {closeButtonRect(bounds()), OverlayCursor::arrow},
    };
    for (const QPointer<QWidget>* view : {&interactiveSubview, &modelSelector}) {
        if (std::optional<Rect> frame = shownFrame(*view))
            zones.emplace_back(*frame, OverlayCursor::arrow);
    }
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        if (zoneContains(it->first, point))
            return it->second;
    }
    return OverlayCursor::arrow;
}

QWidget* OverlayContainerView::hitTest(const Point& point) {
    for (QPointer<QWidget>* view : {&modelSelector, &interactiveSubview}) {
        if (std::optional<Rect> frame = shownFrame(*view); frame && zoneContains(*frame, point))
            return view->data();
    }
    Rect all = bounds();
    return all.minX() <= point.x && point.x <= all.maxX() && all.minY() <= point.y && point.y <= all.maxY() ? this
                                                                                                            : nullptr;
}

void OverlayContainerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    Point location = containerPoint(event->position());
    if (zoneContains(closeButtonRect(bounds()), location)) {
        isCloseMouseDown_ = true;
        return;
    }
    ResizeHandle handle = resizeHandle(location).value_or(ResizeHandle::move);
    if (onBeginInteraction)
        onBeginInteraction(handle, location, screenPointFromQt(event->globalPosition().toPoint()));
}

void OverlayContainerView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(qtCursor(cursorAt(containerPoint(event->position()))));
        return;
    }
    if (isCloseMouseDown_)
        return;
    if (onUpdateInteraction)
        onUpdateInteraction(screenPointFromQt(event->globalPosition().toPoint()));
}

void OverlayContainerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (!isCloseMouseDown_) {
        if (onEndInteraction)
            onEndInteraction();
        return;
    }
    isCloseMouseDown_ = false;
    if (zoneContains(closeButtonRect(bounds()), containerPoint(event->position())) && onCloseRequest)
        onCloseRequest();
}

void OverlayContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void OverlayContainerView::layoutSubviews() {
    for (const QPointer<QWidget>& view : pinned_) {
        if (!view.isNull())
            view->setGeometry(rect());
    }
    if (onLayout)
        onLayout();
}

} // namespace norvale
