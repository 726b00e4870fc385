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
// Qt's own diagnostics go to the debug log from then on (see qtApplicationArguments). Call from the
// main thread.
bool ensureGuiApplication(GuiPlatform platform);

// The command line that makes a Qt application use `platform`: kept for the process's life, since Qt
// holds on to argc and argv. Also keeps Qt's own diagnostics off standard error from then on: they go
// to the debug log when it is on, and the loss of the X display becomes the one error line
// "The connection to the X display was lost." and ends the process with status 1. For the one
// place that makes the process's application (here, or the image window's widget application).
struct QtApplicationArguments {
    int* count;
    char** values;
};
QtApplicationArguments qtApplicationArguments(GuiPlatform platform);

// True when $DISPLAY is set and an X connection to it succeeds.
bool displayIsReachable();

// True once the process's Qt application has lost its X connection: the display went away.
bool displayConnectionLost();

} // namespace norvale
