// The bounded concurrent map: the limit, the finishing order, failed transforms and a failing consumer.
#include "backend/image/BoundedConcurrentMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace norvale {
namespace {

using std::chrono::milliseconds;

// Counts the transforms running at once and keeps the highest count.
struct Gauge {
    // The counters are atomic because transforms on several threads change them at once.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};

    void enter() {
        ++started;
        // Increment and read are one step, so two threads entering together see different counts
        // and the peak is not missed.
        int now = ++running;
        // A failed exchange loads the current peak into `seen` and the test runs again. With now 3
        // and a peak of 1 that another thread raises to 2, the loop retries with 2 and stores 3;
        // had the peak become 4, it would stop and leave it.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
    }
    void leave() { --running; }
};

TEST(BoundedConcurrentMap, LimitOneRunsTheItemsOneAfterAnotherInOrder) {
    Gauge gauge;
    std::vector<int> items{0, 1, 2, 3};
    std::vector<std::size_t> consumed;
    BoundedConcurrentMap::run(
        items, 1,
        [&](int item) {
            gauge.enter();
            // The pause gives a second transform time to overlap, so a broken limit would show in
            // the gauge.
            std::this_thread::sleep_for(milliseconds(10));
            gauge.leave();
            return item * 10;
        },
        [&](std::size_t index, BoundedConcurrentMap::Outcome<int> outcome) {
            ASSERT_TRUE(outcome.succeeded());
            EXPECT_EQ(*outcome.output, items[index] * 10);
            // Added without a lock, so the test relies on consumer calls not overlapping.
            consumed.push_back(index);
        });
    EXPECT_EQ(gauge.most, 1);
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Items that finish exactly when the test releases them.
class Gates {
public:
    // The item is remembered, so a gate opened before anyone waits is not lost. All waiters are
    // woken because each waits for a different item.
    void open(int item) {
        std::lock_guard<std::mutex> guard(lock_);
        open_.push_back(item);
        changed_.notify_all();
    }
    void waitFor(int item) {
        std::unique_lock<std::mutex> guard(lock_);
        // The condition is checked before sleeping and after each wake-up. The ten-second bound
        // turns a hang into a failure.
        ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(10),
                                      [&] { return std::find(open_.begin(), open_.end(), item) != open_.end(); }));
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> open_;
};

TEST(BoundedConcurrentMap, OutcomesArriveInFinishingOrderAndAFailedTransformIsJustAnOutcome) {
    // Items finish in the order 2, 0, 1, 4, 3: each consumed outcome releases the next item of that
    // order, so the order does not depend on thread timing. Item 1 throws.
    const std::vector<int> finishingOrder{2, 0, 1, 4, 3};
    Gates gates;
    Gauge gauge;
    std::vector<int> items{0, 1, 2, 3, 4};
    std::vector<std::size_t> order;
    std::vector<bool> succeeded;
    // The first gate must be open before the run starts. The others are opened by the consumer,
    // which is not called until some item finishes.
    gates.open(finishingOrder[0]);
    BoundedConcurrentMap::run(
        items, 3,
        [&](int item) {
            gauge.enter();
            gates.waitFor(item);
            // Leaves before the throw below, so the failed item does not stay counted as running.
            gauge.leave();
            if (item == 1)
                throw std::runtime_error("item 1 failed");
            return std::to_string(item);
        },
        [&](std::size_t index, BoundedConcurrentMap::Outcome<std::string> outcome) {
            // `order` does not yet hold this outcome: at the first call at most 3 items may have
            // started, at the second at most 4.
            EXPECT_LE(gauge.started, 3 + static_cast<int>(order.size())) << "a new item starts only after a consume";
            order.push_back(index);
            succeeded.push_back(outcome.succeeded());
            if (!outcome.succeeded()) {
                try {
                    // Thrown again to show that the transform's own exception type and message
                    // reach the consumer.
                    std::rethrow_exception(outcome.error);
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "item 1 failed");
                }
            }
            // After the fifth outcome the size is 5, one past the last index, and there is no gate
            // left to open.
            if (order.size() < finishingOrder.size())
                gates.open(finishingOrder[order.size()]);
        });
    EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 1, 4, 3}));
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_LE(gauge.most, 3);
}

TEST(BoundedConcurrentMap, FailingConsumerStopsAfterTheStartedTransformsFinish) {
    Gauge gauge;
    std::atomic<int> finished{0};
    std::vector<int> items{0, 1, 2, 3, 4, 5};
    int calls = 0;
    // Wrapped in a lambda so that EXPECT_THROW receives one short expression.
    auto run = [&] {
        BoundedConcurrentMap::run(
            items, 2,
            [&](int item) {
                gauge.enter();
                // Item 0 finishes at once and the others take 80 ms, so item 0 is the first
                // outcome.
                std::this_thread::sleep_for(milliseconds(item == 0 ? 0 : 80));
                gauge.leave();
                ++finished;
                return item;
            },
            [&](std::size_t, BoundedConcurrentMap::Outcome<int>) {
                // The first outcome is accepted, which frees a place for item 2. The second one
                // throws.
                if (++calls == 2)
                    throw std::runtime_error("sink closed");
            });
    };
    EXPECT_THROW(run(), std::runtime_error);
    // Item 2 still finishes, but its outcome is dropped: a consumer that has failed is not called
    // again.
    EXPECT_EQ(calls, 2);
    // Items 0 and 1 start first; consuming 0 starts 2; the failure on the second outcome starts no more.
    EXPECT_EQ(gauge.started, 3);
    EXPECT_EQ(finished, 3) << "every started transform has finished when the run returns";
}

TEST(BoundedConcurrentMap, LimitAboveTheItemCountStartsEveryItemAtOnceAndNoItemsConsumeNothing) {
    Gates gates;
    Gauge gauge;
    std::vector<int> items{0, 1, 2};
    std::thread releaser([&] {
        // No gate opens until all three items have started. If the run held one back, the others
        // would wait until their gates time out and fail the test.
        while (gauge.started < 3)
            std::this_thread::sleep_for(milliseconds(5));
        for (int item : items)
            gates.open(item);
    });
    int consumed = 0;
    BoundedConcurrentMap::run(
        items, 8,
        [&](int item) {
            gauge.enter();
            gates.waitFor(item);
            gauge.leave();
            return item;
        },
        [&](std::size_t, BoundedConcurrentMap::Outcome<int>) { ++consumed; });
    releaser.join();
    EXPECT_EQ(consumed, 3);
    // The peak is the item count, not the limit of 8.
    EXPECT_EQ(gauge.most, 3);

    // With no items the run must return at once without calling the consumer.
    BoundedConcurrentMap::run(
        std::vector<int>{}, 3, [](int item) { return item; },
        [&](std::size_t, BoundedConcurrentMap::Outcome<int>) { ADD_FAILURE() << "nothing to consume"; });
}

} // namespace
} // namespace norvale
