// NorvaleRealtimeWindow's entry point: an accessory overlay that the host app starts and drives with
// command lines on standard input. It writes nothing on standard output or standard error.
#include "imagecore/GuiApplication.h"
#include "realtime/shell/RealtimeProgramServices.h"
#include "realtime/shell/RealtimeWindowAppDelegate.h"

#include <QApplication>
#include <QTimer>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// Points standard output and standard error at /dev/null, so no library can write there.
void silenceStandardOutputs() {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

// Qt's X11 platform aborts without a display; any other platform the environment names is its own.
bool platformIsUsable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "xcb")
        return true;
    return norvale::displayIsReachable();
}

QtMessageHandler defaultQtMessageHandler = nullptr;

// When the display goes away, Qt (on its own connection) and Xlib (on the modifier-key monitor's)
// report it and call exit(1) on whichever thread noticed, which runs the static destructors under the
// capture, recognition and translation threads that are still at work. The program ends at once
// with status 1 instead. A display that goes away while Qt connects to it leaves Qt without a
// platform, which it reports as fatal and aborts on: that too ends with status 1.
void endAtDisplayLoss(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (norvale::displayConnectionLost() || (type == QtFatalMsg && !norvale::displayIsReachable()))
        std::_Exit(1);
    if (defaultQtMessageHandler != nullptr)
        defaultQtMessageHandler(type, context, message);
}

int endAtXlibConnectionLoss(Display*) {
    std::_Exit(1);
}

// The delegate lives for the whole process; the application object only refers to it.
norvale::RealtimeWindowAppDelegate* appDelegate = nullptr;

} // namespace

int main(int argc, char** argv) {
    silenceStandardOutputs();
    if (!platformIsUsable())
        return 1;
    defaultQtMessageHandler = qInstallMessageHandler(endAtDisplayLoss);
    QApplication application(argc, argv);
    // Set after Qt has set its own, which would exit.
    XSetIOErrorHandler(endAtXlibConnectionLoss);
    // The panel is hidden, never closed; the program ends when the delegate asks.
    QApplication::setQuitOnLastWindowClosed(false);

    appDelegate =
        new norvale::RealtimeWindowAppDelegate(norvale::realtimeProgramServices(norvale::realtimeServiceTranslator));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { appDelegate->applicationWillTerminate(); });
    QTimer::singleShot(0, [] { appDelegate->applicationDidFinishLaunching(STDIN_FILENO); });
    int status = QApplication::exec();
    delete appDelegate;
    appDelegate = nullptr;
    return status;
}
