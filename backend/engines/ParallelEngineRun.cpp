// Several engine jobs side by side on worker threads, their results in engine order.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace norvale {

namespace {

using IndexedResult = std::pair<std::size_t, TranslationEngineResponse>;

// The queue of one run: workers take entries in list order and file their results under the lock.
struct EngineRunQueue {
    std::vector<EngineJobEntry>& entries;
    std::mutex lock;
    std::size_t nextEntry = 0;
    std::vector<IndexedResult> results;
    std::exception_ptr brokenJob; // a job that threw despite its contract

    // The next entry to run, or nullptr when every entry has been taken.
    EngineJobEntry* take() {
        std::lock_guard guard(lock);
        if (nextEntry == entries.size() || brokenJob)
            return nullptr;
        return &entries[nextEntry++];
    }

    void runEntries() {
        while (EngineJobEntry* entry = take()) {
            try {
                // The job runs outside the lock so that jobs really overlap.
                TranslationEngineResponse result = entry->job();
                std::lock_guard guard(lock);
                results.emplace_back(entry->index, std::move(result));
            } catch (...) {
                std::lock_guard guard(lock);
                if (!brokenJob)
                    brokenJob = std::current_exception();
            }
        }
    }
};

} // namespace

std::vector<TranslationEngineResponse>
SiliconFlowTranslationRuntime::runEnginesInParallel(std::vector<EngineJobEntry> entries) {
    if (entries.empty())
        return {};
    if (entries.size() == 1)
        return {entries.front().job()};

    EngineRunQueue queue{entries, {}, 0, {}, {}};
    queue.results.reserve(entries.size());
    const std::size_t workerCount = std::min(entries.size(), maximumParallelEngineJobs);
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i) {
        try {
            workers.emplace_back([&queue] { queue.runEntries(); });
        } catch (const std::system_error&) {
            break; // out of threads: the workers already started drain the whole queue
        }
    }
    if (workers.empty())
        queue.runEntries();
    // Each worker ends once the queue is empty and its last job has returned; the jobs' own request
    // time-outs bound that wait.
    for (std::thread& worker : workers)
        worker.join();
    if (queue.brokenJob)
        std::rethrow_exception(queue.brokenJob);

    std::stable_sort(queue.results.begin(), queue.results.end(),
                     [](const IndexedResult& a, const IndexedResult& b) { return a.first < b.first; });
    std::vector<TranslationEngineResponse> ordered;
    ordered.reserve(queue.results.size());
    for (IndexedResult& result : queue.results)
        ordered.push_back(std::move(result.second));
    return ordered;
}

} // namespace norvale
