// Lets the user pick a region of the screen and puts its picture on the clipboard, the way an
// interactive screenshot tool does.
#pragma once

#include <functional>

namespace norvale {

enum class RegionCaptureResult {
    captured,  // the region's picture is on the clipboard
    cancelled, // Escape, a right click or an empty selection
    failed,    // the screen could not be read; nothing was shown
};

// Takes a still of the primary screen and shows it full screen above every window; the user drags a
// rectangle over it. Returns at once; `finished` runs exactly once, later, on the GUI thread. Needs
// the process's QApplication; call on the GUI thread.
void captureScreenRegionToClipboard(std::function<void(RegionCaptureResult)> finished);

} // namespace norvale
