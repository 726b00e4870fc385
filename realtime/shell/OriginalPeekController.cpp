// The peek: a 30 Hz poll of the desktop's modifier keys that reports only changes.
#include "realtime/shell/OriginalPeekController.h"

#include "platform/modifierkeys/ModifierKeyMonitor.h"

#include <QGuiApplication>

namespace norvale {

OriginalPeekController::OriginalPeekController() {
    modifierFlags = [this] { return desktopFlags(); };
    timer_.setInterval(pollIntervalMilliseconds);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { evaluate(); });
}

OriginalPeekController::~OriginalPeekController() {
    timer_.stop();
}

std::uint64_t OriginalPeekController::desktopFlags() {
    if (!monitorOpened_) {
        monitorOpened_ = true;
        // Only the X11 platform has a desktop keyboard to follow; offscreen there is none.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            monitor_ = ModifierKeyMonitor::open();
    }
    return monitor_ ? monitor_->flags() : 0;
}

void OriginalPeekController::start() {
    stop();
    evaluate();
    timer_.start();
}

void OriginalPeekController::stop() {
    timer_.stop();
    if (isPeeking_) {
        isPeeking_ = false;
        if (onChange)
            onChange(false);
    }
}

void OriginalPeekController::evaluate() {
    bool peeking = modifierFlags && isPeekFlags(modifierFlags());
    if (peeking == isPeeking_)
        return;
    isPeeking_ = peeking;
    if (onChange)
        onChange(peeking);
}

} // namespace norvale
