// The offscreen Qt application of the shell tests, and waiting for the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace norvale::testing {

// The process's QApplication on Qt's offscreen platform, made on first use.
inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "RealtimeShellTests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen platform warns about every mask and raise; none of it matters here.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        auto* app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return app;
    }();
    return *application;
}

// A first member for fixtures whose other members are widgets.
struct OffscreenApplicationReady {
    OffscreenApplicationReady() { offscreenApplication(); }
};

// Runs the event loop until `ready` answers true; false when `limit` passed first.
inline bool processEventsUntil(const std::function<bool()>& ready,
                               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > limit.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the events that are queued now and those they queue in turn, a few rounds deep.
inline void drainEvents() {
    for (int round = 0; round < 8; ++round)
        QApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace norvale::testing
