// Holding Shift alone shows the source text under the overlay: this controller follows the modifier
// keys and reports each change of the peek.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace norvale {

class ModifierKeyMonitor;

// Owned by the overlay window controller, which sets onChange and hides the patch and pending-region
// views while peeking. The panel never takes the keyboard focus, so the keys are read desktop-wide
// (see ModifierKeyMonitor) 30 times a second on the main thread; the timer also fires while a menu of
// the panel is open. Main thread only.
class OriginalPeekController {
public:
    // The modifier bits that count, and the one that must be down alone among them.
    static constexpr std::uint64_t shiftFlag = 0x20000;
    static constexpr std::uint64_t relevantFlags = 0x1E0000; // Shift, Control, Option, Command
    static constexpr int pollIntervalMilliseconds = 33;

    // Reads the desktop's modifier keys from its first start on; without an X display nothing is
    // ever down.
    OriginalPeekController();
    ~OriginalPeekController();
    OriginalPeekController(const OriginalPeekController&) = delete;
    OriginalPeekController& operator=(const OriginalPeekController&) = delete;

    // Where the modifier bits come from (replaceable, e.g. by tests).
    std::function<std::uint64_t()> modifierFlags;

    // Told every change of isPeeking.
    std::function<void(bool)> onChange;

    // Stops first (a running peek is reported as ended), evaluates at once, then every 1/30 s.
    void start();
    // Ends polling; a running peek ends with onChange(false).
    void stop();
    // One poll: peeking when Shift is down and Control, Option and Command are up.
    void evaluate();

    bool isPeeking() const { return isPeeking_; }
    bool isStarted() const { return timer_.isActive(); }

    static bool isPeekFlags(std::uint64_t flags) { return (flags & relevantFlags) == shiftFlag; }

private:
    std::uint64_t desktopFlags();

    QTimer timer_;
    bool isPeeking_ = false;
    std::unique_ptr<ModifierKeyMonitor> monitor_;
    bool monitorOpened_ = false;
};

} // namespace norvale
