// Cancellable work that runs later: the pipeline's deferred intake, pre-emption check and retry timer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace norvale {

// A pending piece of work. Its owner cancels it on the queue the work runs on, and the work checks the
// flag there before it does anything, so a cancelled item never runs.
class WorkItem {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// Calls jobs after a delay. Abstract so that tests can fire timers by hand.
class DelayedWorkScheduler {
public:
    virtual ~DelayedWorkScheduler() = default;
    // Calls `job` once, on any thread, no sooner than `seconds` from now (as soon as possible for 0, a
    // negative or a NaN delay). Jobs still waiting when the scheduler is destroyed are dropped uncalled.
    virtual void after(double seconds, std::function<void()> job) = 0;
};

// The real scheduler: one thread that sleeps until the earliest job is due (steady clock). A job must
// be quick (the pipeline's jobs only post to a queue) and must not throw.
class TimerThread final : public DelayedWorkScheduler {
public:
    TimerThread();
    // Drops the waiting jobs and joins the thread; a job already running finishes first.
    ~TimerThread() override;
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void after(double seconds, std::function<void()> job) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace norvale
