// The overlay window: a borderless, floating panel on top of other windows that never takes the
// keyboard focus and is shown without activating anything. Its frame is kept at least 260 × 160.
//
// Frames are in screen coordinates (origin bottom-left of the primary screen, y up). On X11 the panel
// is always a translucent (32-bit) window. While a compositing manager runs, it blends the panel's
// transparent parts with the windows below; without one (its arrival and departure are followed while
// the program runs) the panel paints the captured screen beneath itself as its background, and until a
// captured frame covers it, it is shaped to its frame outline and controls so nothing shows black.
// GUI thread only.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/shell/OverlayBackdrop.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace norvale {

class CompositorWatch;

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
    ~OverlayPanel() override;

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

    // Whether a compositing manager blends the panel now. Tests and platforms other than X11 set it.
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    // The newest whole-display frame without the program's windows (`bufferRect`: the screen rectangle
    // it shows). Without a compositing manager the part under the panel becomes its background, and
    // the panel repaints when that part changed; with one the frame is only kept.
    void showBackdrop(SharedPixelBuffer buffer, const Rect& bufferRect);
    // Forgets the frame (the still-image fallback shows the panel itself).
    void clearBackdrop();
    // Whether the captured screen is painted beneath the panel now.
    bool isPaintingBackdrop() const;

    // The window's shape: the whole panel while it is blended; the whole frame while it is painted
    // over the captured screen; otherwise the frame outline. Each with the close button, the shown
    // controls and `extraShapeRegion` (panel coordinates, y down). Recomputed on every resize and move.
    std::function<QRegion()> extraShapeRegion;
    void updateShape();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Paints `uncovered` (panel coordinates) before returning.
    void paintUncovered(const QRegion& uncovered);

    QWidget* contentView_ = nullptr;
    bool translucent_ = false;
    bool sharedWithCapture_ = true;
    OverlayBackdrop backdrop_;
    std::unique_ptr<CompositorWatch> compositorWatch_;
    QSocketNotifier* compositorNotifier_ = nullptr;
};

} // namespace norvale
