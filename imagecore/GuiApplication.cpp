// One QGuiApplication per process, on the platform the caller needs.
#include "imagecore/GuiApplication.h"

#include "common/DebugLogFile.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

bool displayConnectionLost() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr)
        return false;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
}

namespace {

// Whether the process's application was made for the X display.
bool onTheDesktop = false;

// Standard error is kept for the program's one error line, so Qt's diagnostics (a missing runtime
// folder, font fallbacks) go to the debug log instead. When the display goes away, the loss is the
// one error line and the process ends with status 1 at once: Qt would call exit() here, running the
// static destructors under threads that are still at work. A display that goes away while Qt
// connects to it leaves Qt without a platform, which it reports as fatal before it aborts: the same.
void routeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (displayConnectionLost() || (type == QtFatalMsg && onTheDesktop && !displayIsReachable())) {
        std::fputs("The connection to the X display was lost.\n", stderr);
        std::_Exit(1);
    }
    if (!isDebugLoggingEnabled())
        return;
    std::string line = iso8601Timestamp(std::chrono::system_clock::now(), TimestampPrecision::seconds);
    line += " [qt] ";
    line += message.toStdString();
    line += '\n';
    appendToDebugLog(debugLogFilePath(), line);
}

} // namespace

QtApplicationArguments qtApplicationArguments(GuiPlatform platform) {
    onTheDesktop = platform == GuiPlatform::desktop;
    qInstallMessageHandler(routeQtMessage);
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
