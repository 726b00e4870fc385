// The system uptime clock in seconds, and the seam through which tests move it by hand.
#pragma once

#include <chrono>
#include <functional>

namespace norvale {

// Seconds of a clock that never jumps; only differences between two readings mean anything.
using UptimeClock = std::function<double()>;

inline double systemUptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace norvale
