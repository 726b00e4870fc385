// What the realtime overlay asks of the X11 window manager (EWMH). Each call opens its
// own short display connection on $DISPLAY, answers false when there is none, and never throws.
#pragma once

#include <cstdint>

namespace norvale {

// Marks a top-level window that has not been shown yet as an accessory overlay: shown on every
// desktop, and left out of taskbars and pagers. The toolkit keeps these states when it maps the
// window. Gives whether the request reached the display.
bool markAsAccessoryOverlay(std::uint32_t windowId);

} // namespace norvale
