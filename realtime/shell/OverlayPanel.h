// The overlay window: a borderless, floating panel on top of other windows that never takes the
// keyboard focus and is shown without activating anything. Its frame is kept at least 260 × 160.
//
// Frames are in screen coordinates (origin bottom-left of the primary screen, y up). The panel is
// translucent where a compositing manager blends it; without one it is shaped to what it draws.
// GUI thread only.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/RealtimeRecords.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace norvale {

class OverlayPanel : public QWidget {
public:
    // The drag in progress: the grabbed part, and where the mouse and the panel were when it began.
    struct Interaction {
        ResizeHandle handle = ResizeHandle::move;
        Point startScreenPoint;
        Rect startFrame;
    };

    static constexpr const char* title = "Norvale";

    // A hidden panel with `contentRect` (raised to the minimum size) as its frame.
    explicit OverlayPanel(const Rect& contentRect);

    // Called after every frame change made through setFrame and at the end of a drag.
    std::function<void()> onFrameDidChange;
    std::optional<Interaction> activeInteraction;

    Rect frame() const;

    // Sets the frame, with the width and height raised to the minimum and the origin kept, then calls
    // onFrameDidChange. `display` repaints at once.
    void setFrame(const Rect& frame, bool display);

    // Makes `view` fill the panel.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return contentView_; }

    // Shows the panel on top without activating it or taking the focus.
    void orderFrontRegardless();
    // Hides it.
    void orderOut();

    // Whether the panel may appear in screen captures. X11 captures cannot leave one window out on
    // request, so this only records the wish; the stream capture leaves the program's windows out.
    void setSharedWithCapture(bool shared) { sharedWithCapture_ = shared; }
    bool isSharedWithCapture() const { return sharedWithCapture_; }

    bool isTranslucent() const { return translucent_; }

    // Without a compositing manager the window is shaped to these parts (panel coordinates, y down),
    // with the frame outline, the close button and the shown child controls; recomputed on every
    // resize and on updateShape().
    std::function<QRegion()> extraShapeRegion;
    void updateShape();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* contentView_ = nullptr;
    bool translucent_ = false;
    bool sharedWithCapture_ = true;
};

} // namespace norvale
