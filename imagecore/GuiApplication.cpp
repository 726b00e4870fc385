// One QGuiApplication per process, on the platform the caller needs.
#include "imagecore/GuiApplication.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

namespace norvale {

bool displayIsReachable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    bool reachable = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr)
        xcb_disconnect(connection);
    return reachable;
}

namespace {

// Qt's warnings (a missing runtime folder, font fallbacks) would land on standard error, which the
// backend keeps for its one error line.
void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

QtApplicationArguments qtApplicationArguments(GuiPlatform platform) {
    qInstallMessageHandler(dropQtMessages);
    static char programName[] = "norvale";
    static char platformOption[] = "-platform";
    static char offscreenName[] = "offscreen";
    static char desktopName[] = "xcb";
    static char* arguments[] = {programName, platformOption, nullptr, nullptr};
    static int argumentCount = 3;
    arguments[2] = platform == GuiPlatform::desktop ? desktopName : offscreenName;
    return {&argumentCount, arguments};
}

bool ensureGuiApplication(GuiPlatform platform) {
    if (QGuiApplication::instance() != nullptr)
        return true;
    if (platform == GuiPlatform::desktop && !displayIsReachable())
        return false;
    QtApplicationArguments arguments = qtApplicationArguments(platform);
    static QGuiApplication* application = new QGuiApplication(*arguments.count, arguments.values);
    return application != nullptr;
}

} // namespace norvale
