// The overlay panel's fixed geometry: the close square, the drag zones, the minimum size, the first
// size, and the frame a move or resize drag gives.
//
// Container coordinates have the origin at the panel's bottom-left corner with y up, and screen
// coordinates the origin at the bottom-left of the primary screen with y up, so a drag's upward mouse
// motion is a positive delta.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/RealtimeRecords.h"

#include <optional>

namespace norvale {

inline constexpr double minimumPanelWidth = 260;
inline constexpr double minimumPanelHeight = 160;

// The inset of the panel frame that is captured and drawn as the overlay's frame.
inline constexpr double captureInset = 10;

// The 24 × 24 close square, 18 in from the right and top edges of the bounds (container coordinates).
Rect closeButtonRect(const Rect& bounds);

// The part of the panel a press at `point` grabs in bounds of `size`: corners (22), then the move grip
// at the top centre, then the edge bands (12), then the interior; nullopt outside the bounds.
std::optional<ResizeHandle> resizeHandle(const Point& point, const Size& size);

// The panel's frame after a drag of `handle` by the total mouse motion (dx, dy) since the drag began
// at `startFrame`, kept at least the minimum size with the side opposite the dragged one in place.
Rect draggedPanelFrame(ResizeHandle handle, const Rect& startFrame, double dx, double dy);

// The frame with its width and height raised to the minimum, origin kept.
Rect atLeastMinimumPanelSize(const Rect& frame);

// The size of the first panel on a screen of this visible frame: 62% of its width up to 900 by 34% of
// its height up to 480.
Size firstPanelSize(const Rect& visibleFrame);

// The panel frame inset by the capture inset: the captured area and the pipeline's viewport.
inline Rect overlayCaptureRect(const Rect& panelFrame) {
    return panelFrame.insetBy(captureInset, captureInset);
}

} // namespace norvale
