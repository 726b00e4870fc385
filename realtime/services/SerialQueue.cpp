// The worker thread of a serial queue.
#include "realtime/services/SerialQueue.h"

#include <pthread.h>

namespace norvale {

SerialQueue::SerialQueue(const std::string& label) : thread_([this] { run(); }) {
    std::string name = label.substr(label.rfind('.') == std::string::npos ? 0 : label.rfind('.') + 1);
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    changed_.notify_all();
}

bool SerialQueue::waitUntilDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::uint64_t target = posted_;
    return changed_.wait_for(lock, timeout, [&] { return finished_ >= target; });
}

void SerialQueue::endElsewhere(std::shared_ptr<SerialQueue> queue) {
    // Never destroyed: a queue may be handed over at any time, even while the process exits.
    static SerialQueue* ender = new SerialQueue("com.norvale.queue-end");
    ender->post([queue = std::move(queue)]() mutable { queue.reset(); });
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        {
            // The job, and what it holds, goes before the lock is taken again: something it owns may post
            // here as it is destroyed.
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
            }
        }
        lock.lock();
        ++finished_;
        changed_.notify_all();
    }
}

} // namespace norvale
