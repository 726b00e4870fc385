// What lies on the screen beneath the overlay panel, for desktops without a compositing manager:
// there nothing blends the panel's transparent parts with the windows below, so the panel paints
// the captured pixels under itself first and its frame, marks and patches over them.
//
// The captured frames leave the program's own windows out, so the part of a frame under the panel
// shows the windows behind it. GUI thread only.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"

class QPainter;

namespace norvale {

class OverlayBackdrop {
public:
    // Takes the newest whole-display frame (`bufferRect`: the screen rectangle it shows, screen
    // coordinates) and gives whether what lies under `panelFrame` now differs from what was last
    // shown there, so the panel repaints only when the screen under it changed or it moved. The
    // pixels are compared, never the buffers' identity: every captured frame is a new buffer.
    bool setFrame(SharedPixelBuffer buffer, const Rect& bufferRect, const Rect& panelFrame);

    // Keeps the newest frame without comparing it (while a compositor blends the panel); the next
    // setFrame asks for a repaint.
    void keep(SharedPixelBuffer buffer, const Rect& bufferRect);

    // Whether a frame holds pixels under `panelFrame`.
    bool covers(const Rect& panelFrame) const;

    // Paints the pixels under `panelFrame` at the painter's origin, the panel's top-left corner; parts
    // of the panel that the frame does not show stay untouched.
    void draw(QPainter& painter, const Rect& panelFrame) const;

    // Drops the frame (the fallback capture shows the panel itself and is never painted under it).
    void clear();

private:
    SharedPixelBuffer buffer_;
    Rect bufferRect_;
    SharedPixelBuffer shownBuffer_;
    Rect shownPanelFrame_;
};

} // namespace norvale
