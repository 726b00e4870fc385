// The timer thread behind the pipeline's delayed work.
#include "realtime/pipeline/DelayedWork.h"

#include <algorithm>
#include <cmath>

namespace norvale {

TimerThread::TimerThread() : thread_([this] { run(); }) {}

TimerThread::~TimerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void TimerThread::after(double seconds, std::function<void()> job) {
    // A day bounds the conversion to the clock's integer ticks; the pipeline's delays are below a minute.
    constexpr double longest = 24 * 3600;
    double delay = std::isnan(seconds) || seconds < 0 ? 0 : std::min(seconds, longest);
    auto due = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.emplace(due, std::move(job));
    }
    changed_.notify_all();
}

void TimerThread::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = jobs_.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            changed_.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> job = std::move(first->second);
        jobs_.erase(first);
        lock.unlock();
        job();
        job = nullptr; // release what the job holds before taking the lock again
        lock.lock();
    }
}

} // namespace norvale
