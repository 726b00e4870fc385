// A serial work queue on a thread of its own: jobs run one at a time in the order they were posted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace norvale {

class SerialQueue {
public:
    // Starts the queue's thread, named after the last part of `label` ("com.norvale.debug-log" ->
    // "debug-log").
    explicit SerialQueue(const std::string& label);
    // Runs the jobs already posted, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `job` and returns at once. A job must not throw; one that does is dropped silently.
    void post(std::function<void()> job);

    // Blocks until every job posted before the call has run, or `timeout` has passed; true in the
    // first case. Must not be called from a job of this queue.
    bool waitUntilDone(std::chrono::milliseconds timeout);

    // True on the queue's own thread, that is inside one of its jobs.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Drops `queue` on another thread, for an owner that goes away inside one of the queue's own jobs,
    // where the queue cannot end itself. When that was the last reference, the queue runs what it still
    // holds and ends there. An owner that can wait for the queue's jobs and then let it go ends it on
    // its own thread instead.
    static void endElsewhere(std::shared_ptr<SerialQueue> queue);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace norvale
