// The modifier keys held down anywhere on the desktop, whatever window has the keyboard focus.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace norvale {

// Flag bits of the modifier keys, in the word `ModifierKeyMonitor::flags` gives.
namespace ModifierKeyFlags {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;   // Alt, Meta, AltGr
inline constexpr std::uint64_t command = 0x100000; // Super, Hyper
} // namespace ModifierKeyFlags

// Follows the keyboard on its own X connection: XInput2 raw key presses and releases from the root
// window (delivered whatever window has the focus, and not lost to short taps as polling would), with
// the whole key map read again at start and after each idle second to repair anything missed.
// Owns one reader thread; flags() may be called from any thread.
class ModifierKeyMonitor {
public:
    // A monitor of `displayName` (the environment's DISPLAY when empty), already holding the current
    // key state; nullptr when the display cannot be opened or lacks XInput 2.0.
    static std::unique_ptr<ModifierKeyMonitor> open(const std::string& displayName = {});

    // Stops the reader thread (at most a poll interval) and closes the connection.
    ~ModifierKeyMonitor();
    ModifierKeyMonitor(const ModifierKeyMonitor&) = delete;
    ModifierKeyMonitor& operator=(const ModifierKeyMonitor&) = delete;

    // The ModifierKeyFlags bits of the modifier keys down now; Caps Lock and other keys set nothing.
    std::uint64_t flags() const { return flags_.load(std::memory_order_relaxed); }

    struct Connection;

private:
    explicit ModifierKeyMonitor(std::unique_ptr<Connection> connection);
    void run();

    std::unique_ptr<Connection> connection_;
    std::atomic<std::uint64_t> flags_{0};
    std::thread reader_;
};

} // namespace norvale
