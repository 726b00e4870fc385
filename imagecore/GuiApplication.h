// The process's Qt application for image work: headless, or on the X display when the clipboard is
// needed.
#pragma once

namespace norvale {

enum class GuiPlatform {
    offscreen, // no display needed: decoding, drawing, text layout
    desktop,   // the X display, for the clipboard
};

// Makes the process's QGuiApplication on first call and keeps it for the process's life; later calls
// return whether one exists. `desktop` makes it only when $DISPLAY names a display that accepts a
// connection (Qt's X11 platform aborts the process otherwise) and returns false when none does.
// Qt's own diagnostics are silenced from then on. Call from the main thread.
bool ensureGuiApplication(GuiPlatform platform);

// The command line that makes a Qt application use `platform`: kept for the process's life, since Qt
// holds on to argc and argv. Also silences Qt's own diagnostics from then on. For the one place that
// makes the process's application (here, or the image window's widget application).
struct QtApplicationArguments {
    int* count;
    char** values;
};
QtApplicationArguments qtApplicationArguments(GuiPlatform platform);

// True when $DISPLAY is set and an X connection to it succeeds.
bool displayIsReachable();

} // namespace norvale
