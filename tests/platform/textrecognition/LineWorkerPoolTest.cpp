// The worker pool that shares out the lines of one recognition.
#include "platform/textrecognition/LineWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvale {
namespace {

TEST(LineWorkerPool, RunsEveryIndexExactlyOnceAcrossItsThreads) {
    LineWorkerPool pool(3);
    // One pool serves all four runs, including the empty one, which must return without calling
    // the task.
    for (std::size_t count : {0u, 1u, 7u, 200u}) {
        std::vector<std::atomic<int>> runs(count);
        // The tally is read and then destroyed right after this call, so run may return only when
        // its last task has ended.
        pool.run(count, [&](std::size_t i) { runs[i] += 1; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
    }
}

// Tasks that each note their thread and wait until `size` of them run at once: only that many
// threads can get there.
struct Gathering {
    explicit Gathering(int size) : size(size) {}
    void operator()(std::size_t) {
        {
            // The inner block releases the mutex before the wait below; a thread that waited while
            // holding it would keep the others from arriving.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        ++arrived;
        // A waiting thread cannot take a second task, so the run ends only when `size` different
        // threads hold one each. With fewer threads it would spin forever, and the test would hang
        // rather than fail.
        while (arrived.load() < size)
            std::this_thread::yield();
    }
    const int size;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Never reset, so a Gathering serves for one run only.
    std::atomic<int> arrived = 0;
};

TEST(LineWorkerPool, UsesMoreThanTheCallingThread) {
    LineWorkerPool pool(3);
    Gathering four(4);
    // Passed by reference because the mutex and the atomic make a Gathering impossible to copy,
    // and because the test reads its threads afterwards. Four tasks on a pool of 3 need the
    // calling thread as well.
    pool.run(4, std::ref(four));
    EXPECT_EQ(four.threads.size(), 4u);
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
    // 20 tasks less the one that throws: a failure does not cancel the rest, and run waits for
    // them before it rethrows.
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

// A line's pieces: a task starts a run of its own, which the pool's idle threads help with.
TEST(LineWorkerPool, ATasksOwnRunIsSharedWithTheIdleThreads) {
    LineWorkerPool pool(3);
    Gathering four(4);
    // The thread that runs the outer task takes one inner item, and the other three must come from
    // the rest. If a worker has the outer task, the calling thread must help while it waits.
    pool.run(1, [&](std::size_t) { pool.run(4, std::ref(four)); });
    EXPECT_EQ(four.threads.size(), 4u);
}

TEST(LineWorkerPool, RunsEveryItemOfRunsStartedByTasksOnceAndRethrowsTheirFailures) {
    LineWorkerPool pool(3);
    std::vector<std::atomic<int>> runs(6 * 5);
    pool.run(6, [&](std::size_t line) { pool.run(5, [&](std::size_t piece) { runs[line * 5 + piece] += 1; }); });
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].load(), 1) << "item " << i;

    std::atomic<int> finished = 0;
    EXPECT_THROW(pool.run(3,
                          [&](std::size_t line) {
                              pool.run(4, [&](std::size_t piece) {
                                  if (line == 1 && piece == 2)
                                      throw std::runtime_error("unreadable piece");
                                  ++finished;
                              });
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 11);
}

TEST(LineWorkersPerLine, ShareTheWorkersOfAPageOfFewLinesByLength) {
    struct Case {
        std::vector<double> lengths;
        std::size_t workers;
        std::vector<std::size_t> shares;
    };
    // Lengths 20 and 10 split 6 workers as 4 and 2. Every line gets at least one, even at length
    // 0, so the shares can add up to more than the workers: 5 + 1 + 1 + 1 is 8 for 6.
    const Case cases[] = {
        {{}, 6, {}},
        {{20}, 6, {6}},
        {{20, 10}, 6, {4, 2}},
        {{30, 25, 20}, 6, {2, 2, 2}},     // rounded down they would be 2, 1, 1
        {{40, 1, 1, 1}, 6, {5, 1, 1, 1}}, // short lines keep one each
        {{9, 8, 7, 6, 5}, 6, {2, 1, 1, 1, 1}},
        {{9, 8, 7, 6, 5, 4}, 6, {1, 1, 1, 1, 1, 1}}, // as many lines as workers
        {{0, 0}, 6, {1, 1}},
        {{20, 10}, 1, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workersPerLine(c.lengths, c.workers), c.shares) << ::testing::PrintToString(c.lengths);
}

} // namespace
} // namespace norvale
