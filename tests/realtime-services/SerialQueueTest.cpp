// The serial queue's ending: by an owner inside one of its own jobs, and with jobs whose captures post
// to the queue as they go.
#include "realtime/services/SerialQueue.h"

#include <gtest/gtest.h>

#include <future>

namespace norvale {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, AnOwnerGoingInsideAJobEndsTheQueueElsewhereAfterItsLastJobs) {
    auto queue = std::make_shared<SerialQueue>("test.owner-inside");
    std::promise<void> gate;
    std::promise<bool> laterJobRan;
    std::shared_future<void> open = gate.get_future().share();
    SerialQueue* raw = queue.get();
    raw->post([owner = std::move(queue), open]() mutable {
        open.wait();
        SerialQueue::endElsewhere(std::move(owner));
    });
    raw->post([&laterJobRan] { laterJobRan.set_value(true); });
    gate.set_value();
    auto ran = laterJobRan.get_future();
    ASSERT_EQ(ran.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(ran.get());
}

// What a job captured is destroyed on the queue's thread; a capture that posts to the queue as it goes
// (an object that hands its own clean-up back to the queue) must not find the queue locked.
TEST(SerialQueue, ACaptureThatPostsAsItIsDestroyedDoesNotStopTheQueue) {
    SerialQueue queue("test.capture-posts");
    std::promise<void> cleanedUp;
    struct PostsWhenDestroyed {
        SerialQueue* queue;
        std::promise<void>* done;
        ~PostsWhenDestroyed() {
            queue->post([done = done] { done->set_value(); });
        }
    };
    queue.post([capture = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{&queue, &cleanedUp})] {});
    EXPECT_EQ(cleanedUp.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(queue.waitUntilDone(5s));
}

} // namespace
} // namespace norvale
