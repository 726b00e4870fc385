// The process's Qt application for the image window: a widget application, headless or on the X display.
#pragma once

#include "imagecore/GuiApplication.h"

namespace norvale {

// Makes the process's QApplication on first call and keeps it for the process's life. Returns false
// when `desktop` is asked and $DISPLAY does not accept a connection, or when a QGuiApplication
// without widgets was made before (widgets cannot be added to it). Qt's own diagnostics are
// silenced, as for the image commands. Call from the main thread.
bool ensureWidgetApplication(GuiPlatform platform);

} // namespace norvale
