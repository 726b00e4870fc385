// A repeating timer whose ticks run on a serial queue given by its post function (the GUI thread's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace norvale {

class RepeatingTimer {
public:
    using Poster = std::function<void(std::function<void()>)>;

    // Posts `tick` every `interval` from a thread of its own, the first time one interval from now.
    // A tick is posted only once the previous one has run, so a busy queue never piles ticks up.
    RepeatingTimer(std::chrono::milliseconds interval, Poster post, std::function<void()> tick);

    // Ends the timer: no tick is posted afterwards, and a tick already posted does nothing when it runs
    // after this, provided both happen on the queue's thread (so destroy the timer there).
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

private:
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> tickWaiting{false};
        std::function<void()> tick;
    };

    void run(std::chrono::milliseconds interval, Poster post);

    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace norvale
