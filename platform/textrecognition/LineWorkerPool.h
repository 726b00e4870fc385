// A fixed set of threads that share out the lines of one recognition.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvale {

class LineWorkerPool {
public:
    // The process's pool: one thread per core beside the caller, at most seven. Its threads live as
    // long as the process, so what they keep in thread-local storage (recognisers) stays loaded.
    static LineWorkerPool& shared();

    explicit LineWorkerPool(unsigned threads);
    ~LineWorkerPool();
    LineWorkerPool(const LineWorkerPool&) = delete;
    LineWorkerPool& operator=(const LineWorkerPool&) = delete;

    // Runs task(0) ... task(count − 1) on the pool's threads and the calling thread and returns when
    // all have finished. The first exception a task throws is rethrown here after the others end.
    // One run at a time: a second caller waits for the first.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void work();
    void drain();

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t busy_ = 0;
    unsigned long long generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

} // namespace norvale
