// A fixed set of threads that share out the lines of one recognition, and the pieces of a line.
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

    // The pool's threads, without callers.
    std::size_t threadCount() const { return threads_.size(); }

    // Runs task(0) ... task(count − 1) on the pool's threads and the calling thread and returns when
    // all have finished. The first exception a task throws is rethrown here after the others end.
    // One run at a time: a second caller waits for the first. A task may start a run of its own (the
    // pieces of its line): idle threads take the newest run's items first.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    struct Job {
        const std::function<void(std::size_t)>* task = nullptr;
        std::size_t count = 0;
        std::size_t next = 0;
        std::size_t busy = 0;
        std::exception_ptr failure;
        bool hasWork() const { return next < count; }
        bool done() const { return next >= count && busy == 0; }
    };

    void runJob(Job& job);
    // Runs the next item of `job`, which has one left; the lock is held on entry and on return.
    void runItem(Job& job, std::unique_lock<std::mutex>& lock);
    // The newest job with items left, of those newer than `after` when given; nullptr when there is
    // none.
    Job* jobWithWork(const Job* after = nullptr);
    void work();

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable changed_; // a job came or ended, or the pool stops
    std::vector<Job*> jobs_; // oldest first
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// How many of `workers` threads each of a page's lines to read may have to itself (for the pieces it
// is cut into), from the lines' lengths. A page of a few lines would leave most of the workers idle:
// they are shared out by length, whole, the remainders to the largest parts. Every line has one
// (short ones soon give theirs back to the pieces of the long ones); a page of as many lines as
// workers or more keeps one each. A line that shares its workers holds one
// of them while it waits for its pieces: so that one is always left for the pieces, fewer lines than
// workers share them.
std::vector<std::size_t> workersPerLine(const std::vector<double>& lengths, std::size_t workers);

} // namespace norvale
