// The overlay panel's content view and its only mouse target: it turns presses, drags and releases
// into move/resize interactions and a close request, and sets the cursor for the part of the panel
// under the pointer. It moves nothing itself; the window controller owns the panel geometry.
//
// Child views that do not take a click (the drawn views pinned to every edge) pass it on to the
// container, as Qt hands an ignored mouse event to the parent; the model selector and the peek tip
// take their own clicks while shown. GUI thread only.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/RealtimeRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace norvale {

// The cursor shown over a part of the panel.
enum class OverlayCursor { resizeUpDown, resizeLeftRight, openHand, arrow };

class OverlayContainerView : public QWidget {
public:
    explicit OverlayContainerView(QWidget* parent = nullptr);

    // A subview that receives its own clicks: the peek tip.
    QPointer<QWidget> interactiveSubview;
    // The model selector pop-up; receives its own clicks.
    QPointer<QWidget> modelSelector;

    std::function<void()> onCloseRequest;
    // (handle, location in the container, mouse location on the screen)
    std::function<void(ResizeHandle, Point, Point)> onBeginInteraction;
    std::function<void(Point)> onUpdateInteraction; // mouse location on the screen
    std::function<void()> onEndInteraction;
    // Lays out the subviews that are not pinned to every edge; called after every size change.
    std::function<void()> onLayout;

    bool isCloseMouseDown() const { return isCloseMouseDown_; }

    // Keeps `view` (a child of the container) covering the whole container.
    void pinToEdges(QWidget* view);

    // Places the pinned views and runs onLayout for the current size. Runs on every resize event; a
    // hidden window gets those only when shown, so its owner calls this after changing the size.
    void layoutSubviews();

    // The bounds in container coordinates: origin bottom-left, y up.
    Rect bounds() const { return {0, 0, double(width()), double(height())}; }

    // A Qt widget position (y down) in container coordinates (y up), and back.
    Point containerPoint(const QPointF& widgetPosition) const;
    Rect widgetRect(const Rect& containerRect) const;
    Rect containerRect(const QRect& widgetRect) const;

    // The part of the panel a press at `point` grabs, or nullopt.
    std::optional<ResizeHandle> resizeHandle(const Point& point) const;

    // The cursor for `point`, by the cursor zones in order; the last zone that holds it decides.
    OverlayCursor cursorAt(const Point& point) const;

    // The view that a click at `point` (container coordinates) reaches: the shown selector or tip
    // when it holds the point, else the container itself; nullptr outside the bounds.
    QWidget* hitTest(const Point& point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<Rect> shownFrame(const QPointer<QWidget>& view) const;

    std::vector<QPointer<QWidget>> pinned_;
    bool isCloseMouseDown_ = false;
};

} // namespace norvale
