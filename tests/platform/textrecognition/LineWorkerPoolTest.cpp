// The worker pool that shares out the lines of one recognition.
#include "platform/textrecognition/LineWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvale {
namespace {

TEST(LineWorkerPool, RunsEveryIndexExactlyOnceAcrossItsThreads) {
    LineWorkerPool pool(3);
    for (std::size_t count : {0u, 1u, 7u, 200u}) {
        std::vector<std::atomic<int>> runs(count);
        pool.run(count, [&](std::size_t i) { runs[i] += 1; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
    }
}

TEST(LineWorkerPool, UsesMoreThanTheCallingThread) {
    LineWorkerPool pool(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> waiting = 0;
    pool.run(4, [&](std::size_t) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Every task waits until all four run at once: only four threads can get there.
        ++waiting;
        while (waiting.load() < 4)
            std::this_thread::yield();
    });
    EXPECT_EQ(threads.size(), 4u);
}

TEST(LineWorkerPool, RethrowsATaskFailureAfterTheOtherTasksFinish) {
    LineWorkerPool pool(2);
    std::atomic<int> finished = 0;
    EXPECT_THROW(pool.run(20,
                          [&](std::size_t i) {
                              if (i == 3)
                                  throw std::runtime_error("unreadable line");
                              ++finished;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 19);
    // The pool still works afterwards.
    std::atomic<int> again = 0;
    pool.run(5, [&](std::size_t) { ++again; });
    EXPECT_EQ(again.load(), 5);
}

TEST(LineWorkerPool, CallersFromSeveralThreadsEachGetTheirOwnRun) {
    LineWorkerPool pool(2);
    std::vector<std::thread> callers;
    std::atomic<int> total = 0;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] { pool.run(50, [&](std::size_t) { ++total; }); });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 200);
}

} // namespace
} // namespace norvale
