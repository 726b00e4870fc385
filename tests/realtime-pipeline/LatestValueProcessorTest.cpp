// The newest-value hand-off between a producer and a serial consumer.
#include "realtime/pipeline/LatestValueProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace norvale {
namespace {

// Generous bounds: they only keep a broken build from hanging, they time nothing.
constexpr std::chrono::seconds hangBound{20};

// A latch the tests open by hand, to hold the queue or the consumer at a known point.
class Gate {
public:
    // Notifies under the lock: a waiter that sees the gate open may end the test and destroy the gate
    // at once, so the opening thread must be done with it by the time the waiter can return.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, hangBound, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Records what the consumer received and lets the test wait for a count of calls.
class Consumed {
public:
    // Notifies under the lock, for the same reason as Gate::open.
    void add(int value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, hangBound, [&] { return values_.size() >= count; });
    }
    std::vector<int> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> values_;
};

using Value = std::shared_ptr<int>;

TEST(LatestValueProcessorTest, ValuesWaitingTogetherAreConsumedOnceWithTheNewest) {
    SerialQueue queue("com.norvale.test");
    Consumed consumed;
    LatestValueProcessor<Value> processor(queue, [&](Value value) { consumed.add(*value); });
    Gate gate;
    queue.post([&] { gate.wait(); });
    Value first = std::make_shared<int>(1);
    std::weak_ptr<int> firstWatch = first;
    processor.submit(std::move(first));
    processor.submit(std::make_shared<int>(2));
    EXPECT_TRUE(firstWatch.expired()) << "a replaced value is released at once";
    gate.open();
    ASSERT_TRUE(queue.waitUntilDone(hangBound));
    ASSERT_TRUE(queue.waitUntilDone(hangBound)); // the follow-up step posted by the consuming one
    EXPECT_EQ(consumed.values(), std::vector<int>{2});
}

TEST(LatestValueProcessorTest, ValueArrivingDuringAConsumerCallIsConsumedNextAndMayBeReplaced) {
    SerialQueue queue("com.norvale.test");
    Consumed consumed;
    Gate consumerRunning;
    Gate release;
    int concurrentCalls = 0;
    int running = 0;
    std::mutex runningMutex;
    LatestValueProcessor<Value> processor(queue, [&](Value value) {
        {
            std::lock_guard lock(runningMutex);
            if (++running > 1)
                ++concurrentCalls;
        }
        if (*value == 1) {
            consumerRunning.open();
            release.wait();
        }
        {
            std::lock_guard lock(runningMutex);
            --running;
        }
        consumed.add(*value);
    });
    processor.submit(std::make_shared<int>(1));
    ASSERT_TRUE(consumerRunning.wait());
    processor.submit(std::make_shared<int>(2));
    processor.submit(std::make_shared<int>(3));
    release.open();
    ASSERT_TRUE(consumed.waitForCount(2));
    processor.submit(std::make_shared<int>(4));
    ASSERT_TRUE(consumed.waitForCount(3));
    EXPECT_EQ(consumed.values(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(concurrentCalls, 0);
}

TEST(LatestValueProcessorTest, StopReleasesTheWaitingValueAndDropsLaterOnes) {
    SerialQueue queue("com.norvale.test");
    Consumed consumed;
    LatestValueProcessor<Value> processor(queue, [&](Value value) { consumed.add(*value); });
    Gate gate;
    queue.post([&] { gate.wait(); });
    Value waiting = std::make_shared<int>(1);
    std::weak_ptr<int> waitingWatch = waiting;
    processor.submit(std::move(waiting));
    processor.stop();
    EXPECT_TRUE(waitingWatch.expired());
    Value late = std::make_shared<int>(2);
    std::weak_ptr<int> lateWatch = late;
    processor.submit(std::move(late));
    EXPECT_TRUE(lateWatch.expired());
    gate.open();
    ASSERT_TRUE(queue.waitUntilDone(hangBound));
    EXPECT_TRUE(consumed.values().empty());
}

TEST(LatestValueProcessorTest, QueuedStepOutlivingItsProcessorOrOwnerDoesNothing) {
    SerialQueue queue("com.norvale.test");
    Consumed consumed;
    struct Owner {
        Consumed& consumed;
    };
    auto owner = std::make_shared<Owner>(Owner{consumed});
    auto processor =
        std::make_unique<LatestValueProcessor<Value>>(queue, [weakOwner = std::weak_ptr<Owner>(owner)](Value value) {
            if (auto strongOwner = weakOwner.lock())
                strongOwner->consumed.add(*value);
        });
    Gate gate;
    queue.post([&] { gate.wait(); });
    processor->submit(std::make_shared<int>(1));
    owner.reset();
    processor.reset();
    gate.open();
    ASSERT_TRUE(queue.waitUntilDone(hangBound));
    EXPECT_TRUE(consumed.values().empty());
}

TEST(LatestValueProcessorTest, ConsumesEveryValueInOrderWhenTheConsumerKeepsUp) {
    SerialQueue queue("com.norvale.test");
    Consumed consumed;
    LatestValueProcessor<Value> processor(queue, [&](Value value) { consumed.add(*value); });
    for (int value = 1; value <= 3; ++value) {
        processor.submit(std::make_shared<int>(value));
        ASSERT_TRUE(consumed.waitForCount(static_cast<std::size_t>(value)));
    }
    EXPECT_EQ(consumed.values(), (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace norvale
