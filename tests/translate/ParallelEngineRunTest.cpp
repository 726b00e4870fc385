/*
 * Pins down how runEnginesInParallel schedules jobs and hands back their results: order by index,
 * overlap, the limit on jobs running at once, and what happens when a job throws. Jobs are small
 * lambdas that return a named record, so the ids in the returned list show which job landed where.
 * Where timing matters, jobs block on a Gate or a condition variable until another thread has
 * reached a known point, which forces the interleaving under test. Many jobs capture locals of the
 * test by reference, so they rely on the run returning only after its jobs have ended.
 */
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using Runtime = SiliconFlowTranslationRuntime;

// The id carries the identity that the tests compare; the remaining fields only make the record
// look like a successful answer.
TranslationEngineResponse resultNamed(const std::string& id) {
    TranslationEngineResponse result;
    result.id = id;
    result.name = id;
    result.title = id;
    result.text = result.translatedText = "text of " + id;
    result.statusText = "已完成";
    result.isAvailable = true;
    return result;
}

// Comparing the whole id list checks the order and the number of results in one expectation.
std::vector<std::string> idsOf(const std::vector<TranslationEngineResponse>& results) {
    std::vector<std::string> ids;
    for (const auto& result : results)
        ids.push_back(result.id);
    return ids;
}

// Opens once; every wait on it gives up after a bound so a broken run fails the test instead of hanging it.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        // The flag stays set, so a thread that starts waiting after the gate was opened returns at
        // once instead of missing the signal.
        open_ = true;
        changed_.notify_all();
    }
    bool waitOpen(std::chrono::milliseconds bound = 10s) {
        std::unique_lock guard(lock_);
        // The predicate form ignores spurious wake-ups and returns the flag's value at the end:
        // true if open, false if the bound ran out first.
        return changed_.wait_for(guard, bound, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(ParallelEngineRunTest, NoJobsGiveNoResults) {
    EXPECT_TRUE(Runtime::runEnginesInParallel({}).empty());
}

TEST(ParallelEngineRunTest, SingleJobRunsOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    // Starts as the id that stands for no thread, so the comparison with the caller also fails if
    // the job never ran.
    std::thread::id ranOn;
    auto results = Runtime::runEnginesInParallel({{0, [&] {
                                                       ranOn = std::this_thread::get_id();
                                                       return resultNamed("only");
                                                   }}});
    EXPECT_EQ(idsOf(results), std::vector<std::string>{"only"});
    EXPECT_EQ(ranOn, caller);
}

TEST(ParallelEngineRunTest, ResultsFollowTheEngineOrderWhateverOrderJobsFinish) {
    // The last engine finishes first and the first engine last.
    Gate firstMayFinish, secondMayFinish;
    // The gates chain the jobs backwards: c opens the second gate, b then opens the first, and a
    // can return. This needs the three to run side by side; run one by one from index 0, a would
    // wait out its bound and come back as "timed out".
    std::vector<EngineJobEntry> entries{
        {0, [&] { return firstMayFinish.waitOpen() ? resultNamed("a") : resultNamed("timed out"); }},
        {1,
         [&] {
             // The outcome is kept before the first gate is opened, so a is released even if b
             // timed out, and b still reports that by its id.
             bool opened = secondMayFinish.waitOpen();
             firstMayFinish.open();
             return opened ? resultNamed("b") : resultNamed("timed out");
         }},
        {2,
         [&] {
             secondMayFinish.open();
             return resultNamed("c");
         }},
    };
    EXPECT_EQ(idsOf(Runtime::runEnginesInParallel(std::move(entries))), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ParallelEngineRunTest, OrdersByIndexNotBySubmission) {
    // Submitted as 2, 0, 1, so results returned as submitted would read third, first, second.
    std::vector<EngineJobEntry> entries{{2, [] { return resultNamed("third"); }},
                                        {0, [] { return resultNamed("first"); }},
                                        {1, [] { return resultNamed("second"); }}};
    EXPECT_EQ(idsOf(Runtime::runEnginesInParallel(std::move(entries))),
              (std::vector<std::string>{"first", "second", "third"}));
}

TEST(ParallelEngineRunTest, JobsOverlapSoEveryJobSeesAllOthersStarted) {
    // Each job waits until all of them have started: a run that ran them one by one would time out.
    constexpr int jobCount = 8;
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    std::vector<EngineJobEntry> entries;
    // jobCount must not exceed the limit on parallel jobs: the running ones would hold every place
    // while waiting for others that cannot start.
    for (int i = 0; i < jobCount; ++i) {
        entries.push_back({static_cast<std::size_t>(i), [&, i] {
                               std::unique_lock guard(lock);
                               ++started;
                               changed.notify_all();
                               // Waiting gives up the lock, which lets the other jobs come in and
                               // count themselves. started never goes down, so a job that wakes
                               // late still finds it equal to jobCount.
                               bool allStarted = changed.wait_for(guard, 10s, [&] { return started == jobCount; });
                               return resultNamed(allStarted ? std::to_string(i) : "alone");
                           }});
    }
    auto results = Runtime::runEnginesInParallel(std::move(entries));
    ASSERT_EQ(results.size(), static_cast<std::size_t>(jobCount));
    for (int i = 0; i < jobCount; ++i)
        EXPECT_EQ(results[i].id, std::to_string(i));
}

TEST(ParallelEngineRunTest, RunsAtMostSixtyFourJobsAtOnceAndStartsTheRestInOrder) {
    // Must be larger than the limit, so that some jobs are left over that can start only once a
    // running one ends.
    constexpr std::size_t jobCount = 70;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::size_t> startOrder;
    std::size_t running = 0, mostRunning = 0;
    Gate release;
    std::vector<EngineJobEntry> entries;
    for (std::size_t i = 0; i < jobCount; ++i) {
        entries.push_back({i, [&, i] {
                               {
                                   // The start is recorded under the lock, but the gate is awaited
                                   // outside it: a job that held the lock there would keep the
                                   // others from being counted.
                                   std::lock_guard guard(lock);
                                   startOrder.push_back(i);
                                   mostRunning = std::max(mostRunning, ++running);
                                   changed.notify_all();
                               }
                               release.waitOpen();
                               std::lock_guard guard(lock);
                               --running;
                               return resultNamed(std::to_string(i));
                           }});
    }
    // The run blocks until its jobs end, so it gets its own thread while this one watches. The
    // future is declared after the gate and the counters, so on an early return its destructor
    // waits for the run while they still exist.
    auto run = std::async(std::launch::async, [&] { return Runtime::runEnginesInParallel(std::move(entries)); });
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return running == Runtime::maximumParallelEngineJobs; }));
        // Nothing finishes while the gate is shut, so no further job may start.
        EXPECT_FALSE(changed.wait_for(guard, 100ms, [&] { return running > Runtime::maximumParallelEngineJobs; }));
        // Thread timing may change the recorded order, so the indexes are compared as a set. With
        // a limit of 64, 64 distinct indexes whose largest is 63 can only be 0 to 63, so no later
        // job was started ahead of them.
        std::set<std::size_t> firstStarted(startOrder.begin(), startOrder.end());
        EXPECT_EQ(firstStarted.size(), Runtime::maximumParallelEngineJobs);
        EXPECT_EQ(*firstStarted.rbegin(), Runtime::maximumParallelEngineJobs - 1);
    }
    release.open();
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    auto results = run.get();
    ASSERT_EQ(results.size(), jobCount);
    for (std::size_t i = 0; i < jobCount; ++i)
        EXPECT_EQ(results[i].id, std::to_string(i));
    // Checked again at the end, because the jobs started after the release must not push the count
    // past the limit either.
    EXPECT_EQ(mostRunning, Runtime::maximumParallelEngineJobs);
}

TEST(ParallelEngineRunTest, AJobThatThrowsIsReportedAfterTheOthersReturn) {
    std::atomic<bool> otherFinished{false};
    Gate otherStarted;
    std::vector<EngineJobEntry> entries{
        {0,
         [&]() -> TranslationEngineResponse {
             // Throwing only once the other job has started leaves unfinished work behind. The
             // return type is spelled out because a body that only throws would be deduced as
             // void.
             otherStarted.waitOpen();
             throw std::logic_error("broken job");
         }},
        {1,
         [&] {
             otherStarted.open();
             // Keeps this job busy past the throw, so a run that rethrew at once would leave
             // otherFinished false at the check below.
             std::this_thread::sleep_for(50ms);
             otherFinished = true;
             return resultNamed("fine");
         }},
    };
    EXPECT_THROW(Runtime::runEnginesInParallel(std::move(entries)), std::logic_error);
    EXPECT_TRUE(otherFinished);
}

} // namespace
} // namespace norvale
