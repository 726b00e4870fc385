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
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

namespace {

// The pool whose task the calling thread runs, if any: a run from inside a task is part of the run
// that holds that pool.
thread_local const LineWorkerPool* taskOf = nullptr;

} // namespace

void LineWorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0)
        return;
    Job job;
    job.task = &task;
    job.count = count;
    if (taskOf == this) {
        runJob(job);
        return;
    }
    std::lock_guard runLock(runMutex_);
    runJob(job);
}

void LineWorkerPool::runJob(Job& job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    changed_.notify_all();
    // The caller takes its own items first, then helps newer runs (other lines' pieces) while its
    // last items end on other threads.
    for (;;) {
        if (job.hasWork()) {
            runItem(job, lock);
        } else if (job.done()) {
            break;
        } else if (Job* newer = jobWithWork(&job)) {
            runItem(*newer, lock);
        } else {
            changed_.wait(lock);
        }
    }
    std::erase(jobs_, &job);
    if (job.failure)
        std::rethrow_exception(job.failure);
}

void LineWorkerPool::runItem(Job& job, std::unique_lock<std::mutex>& lock) {
    std::size_t index = job.next++;
    ++job.busy;
    lock.unlock();
    std::exception_ptr failure;
    const LineWorkerPool* outer = std::exchange(taskOf, this);
    try {
        (*job.task)(index);
    } catch (...) {
        failure = std::current_exception();
    }
    taskOf = outer;
    lock.lock();
    if (failure && !job.failure)
        job.failure = failure;
    --job.busy;
    if (job.done())
        changed_.notify_all();
}

LineWorkerPool::Job* LineWorkerPool::jobWithWork(const Job* after) {
    for (auto job = jobs_.rbegin(); job != jobs_.rend() && *job != after; ++job)
        if ((*job)->hasWork())
            return *job;
    return nullptr;
}

void LineWorkerPool::work() {
    // Tesseract's own OpenMP threads would compete with these: each worker reads single-threaded.
    omp_set_max_active_levels(0);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || jobWithWork() != nullptr; });
        if (stopping_)
            return;
        // One item at a time, then the newest run again: a line's pieces come before further lines.
        runItem(*jobWithWork(), lock);
    }
}

std::vector<std::size_t> workersPerLine(const std::vector<double>& lengths, std::size_t workers) {
    std::vector<std::size_t> shares(lengths.size(), 1);
    double total = 0;
    for (double length : lengths)
        total += std::max(0.0, length);
    if (lengths.empty() || lengths.size() >= workers || !(total > 0))
        return shares;
    std::vector<double> exact(lengths.size());
    std::size_t given = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        exact[i] = double(workers) * std::max(0.0, lengths[i]) / total;
        shares[i] = std::max<std::size_t>(1, static_cast<std::size_t>(exact[i]));
        given += shares[i];
    }
    while (given < workers) {
        std::size_t most = 0;
        for (std::size_t i = 1; i < lengths.size(); ++i)
            if (exact[i] - double(shares[i]) > exact[most] - double(shares[most]))
                most = i;
        ++shares[most];
        ++given;
    }
    return shares;
}

} // namespace norvale
