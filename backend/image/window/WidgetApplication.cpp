// One QApplication per process for the image window.
#include "backend/image/window/WidgetApplication.h"

#include <QApplication>

namespace norvale {

bool ensureWidgetApplication(GuiPlatform platform) {
    // An application that already exists settles the answer by its type alone; `platform` is not
    // consulted.
    if (QCoreApplication::instance() != nullptr)
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Qt ends the process when a QApplication cannot connect to its display, so the display is
    // tried first.
    if (platform == GuiPlatform::desktop && !displayIsReachable())
        return false;
    QtApplicationArguments arguments = qtApplicationArguments(platform);
    static QApplication* application = new QApplication(*arguments.count, arguments.values);
    return application != nullptr;
}

} // namespace norvale
