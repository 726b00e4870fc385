// The repeating timer's thread.
#include "realtime/capture/RepeatingTimer.h"

namespace norvale {

// The thread starts in the body, once the members it uses through `this` exist; the destructor
// joins it before they go.
RepeatingTimer::RepeatingTimer(std::chrono::milliseconds interval, Poster post, std::function<void()> tick)
    : shared_(std::make_shared<Shared>()) {
    shared_->tick = std::move(tick);
    thread_ = std::thread([this, interval, post = std::move(post)] { run(interval, post); });
}

RepeatingTimer::~RepeatingTimer() {
    // Set first, so a tick still waiting in the queue finds it when it runs.
    shared_->cancelled = true;
    {
        // Changing the flag under the mutex keeps the wake-up from falling between the thread's
        // check and its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RepeatingTimer::run(std::chrono::milliseconds interval, Poster post) {
    auto next = std::chrono::steady_clock::now() + interval;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
        next += interval;
        auto now = std::chrono::steady_clock::now();
        // Example with 100 ms: due at 1000 but woken at 1350, the next tick is set to 1450. Woken
        // at 1050, it stays at 1100, so small delays do not add up.
        if (next < now)
            next = now + interval; // late (a suspended machine): no burst of catching up
        // True means the last posted tick has not begun yet; this round is skipped.
        if (shared_->tickWaiting.exchange(true))
            continue;
        // The closure owns the shared part, so the flags and the tick function outlive the timer.
        post([shared = shared_] {
            shared->tickWaiting = false;
            if (!shared->cancelled)
                shared->tick();
        });
    }
}

} // namespace norvale
