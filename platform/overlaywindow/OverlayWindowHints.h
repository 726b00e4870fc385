// What the realtime overlay asks of the X11 window manager and compositor (EWMH). Each call opens its
// own short display connection on $DISPLAY, answers false when there is none, and never throws.
#pragma once

#include <cstdint>

namespace norvale {

// Marks a top-level window that has not been shown yet as an accessory overlay: shown on every
// desktop, and left out of taskbars and pagers. The toolkit keeps these states when it maps the
// window. Gives whether the request reached the display.
bool markAsAccessoryOverlay(std::uint32_t windowId);

// True when a compositing manager owns the _NET_WM_CM_S<n> selection of the default screen, so
// translucent windows are blended with what lies below them.
bool compositingManagerRunning();

} // namespace norvale
