// Waiting in tests for something another process or thread brings about, with a bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norvale::testing {

// Polls `ready` every `interval` until it holds (true) or `limit` has passed (false, after one last
// look). The bound is against hangs only: a condition that should hold must not depend on it.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(15000),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(interval);
    }
    return ready();
}

} // namespace norvale::testing
