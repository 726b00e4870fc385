// Workers wait for a run, take line indices one at a time, and report when the last one is done.
#include "platform/textrecognition/LineWorkerPool.h"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <utility>

namespace norvale {

namespace {

// The most malloc arenas the process uses once recognition starts. The recognisers allocate buffers
// of many sizes (a network's activations grow with the line's width) on every worker; with glibc's
// default of one arena per thread each arena keeps its own freed buffers mapped, which cost the
// corpus benchmark 300 MiB and more of peak memory at no measurable gain in speed.
constexpr int mallocArenas = 2;
// Blocks from this size up (a network's larger activation buffers) are mapped on their own and given
// back when freed, instead of staying in an arena: 110 MiB less peak memory on the corpus.
constexpr int ownMappingBytes = 4 << 20;

} // namespace

LineWorkerPool& LineWorkerPool::shared() {
    // Never destroyed: its threads hold recognisers that must not be torn down during exit.
    static LineWorkerPool* pool = [] {
        mallopt(M_ARENA_MAX, mallocArenas);
        mallopt(M_MMAP_THRESHOLD, ownMappingBytes);
        return new LineWorkerPool(std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1);
    }();
    return *pool;
}

LineWorkerPool::LineWorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

LineWorkerPool::~LineWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void LineWorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0)
        return;
    std::lock_guard runLock(runMutex_);
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        failure_ = nullptr;
        ++generation_;
    }
    wake_.notify_all();
    drain();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return next_ >= count_ && busy_ == 0; });
    task_ = nullptr;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

// Takes indices of the current run until none are left.
void LineWorkerPool::drain() {
    std::unique_lock lock(mutex_);
    while (next_ < count_) {
        std::size_t index = next_++;
        ++busy_;
        const std::function<void(std::size_t)>* task = task_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*task)(index);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_)
            failure_ = failure;
        --busy_;
    }
    if (busy_ == 0)
        finished_.notify_all();
}

void LineWorkerPool::work() {
    // Tesseract's own OpenMP threads would compete with these: each worker reads single-threaded.
    omp_set_max_active_levels(0);
    unsigned long long seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_)
            return;
        seen = generation_;
        lock.unlock();
        drain();
        lock.lock();
    }
}

} // namespace norvale
