// The usage-analytics client against a loopback ingestion server.
#include "common/analytics/AnalyticsClient.h"
#include "tests/analytics/AnalyticsTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace norvale {
namespace {

using testing::LoopbackServer;
using namespace std::chrono_literals;

// Counts completions and waits, boundedly, for them.
class CompletionCounter {
public:
    // The callback keeps a pointer to this counter, so the counter must outlive any client holding
    // it. The tests declare the counter before the client, which is therefore destroyed first.
    std::function<void()> completion() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            // Notified under the lock, so a waiter cannot see the new count and move on before
            // notify_all has returned.
            changed_.notify_all();
        };
    }
    // The predicate is tested before sleeping, so a completion that ran before this call is not
    // missed. More completions than expected also satisfy it; a test that needs an exact number
    // checks count() as well. Returns false when the limit passes.
    bool waitFor(int expected, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= expected; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

AnalyticsClientOptions optionsFor(const LoopbackServer& server, bool gzip = true) {
    AnalyticsClientOptions options;
    options.token = "test-token";
    options.ingestionURL = server.url();
    options.gzipUploads = gzip;
    return options;
}

LoopbackServer acceptingServer() {
    return LoopbackServer(LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}}));
}

// Checks batching and the precedence of properties: the event's own value first, then the super
// properties as they stood when the event was tracked.
TEST(AnalyticsClient, FlushUploadsEverythingQueuedInOneBatchAndCompletesOnce) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    LoopbackServer server = acceptingServer();
    CompletionCounter completions;
    {
        AnalyticsClient client(optionsFor(server));
        client.registerSuperProperties({{"platform", std::string("linux")}, {"app_name", std::string("Norvale")}});
        client.track("app_launched", {{"history_count", std::int64_t{4}}, {"app_name", std::string("override")}});
        // Registered between the two events on purpose: the first must still carry "linux" and
        // only the second "later", so super properties have to be merged at track() and not at
        // upload.
        client.registerSuperProperties({{"platform", std::string("later")}});
        client.track("translation_completed", {});
        client.flush(completions.completion());
        ASSERT_TRUE(completions.waitFor(1, 5s));
    }
    // Read after the client is gone, so a second completion run by its destructor would be counted
    // too.
    EXPECT_EQ(completions.count(), 1);

    std::vector<nlohmann::json> requests = server.requests();
    // Two events and one flush must give one request; an upload for each event would fail here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/track");
    EXPECT_EQ(requests[0]["headers"]["content-encoding"], "gzip");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    nlohmann::json batch = testing::uploadedBatch(requests[0]);
    ASSERT_EQ(batch.size(), 2u);

    const nlohmann::json& first = batch[0]["properties"];
    EXPECT_EQ(batch[0]["event"], "app_launched");
    EXPECT_EQ(first["history_count"], 4);
    EXPECT_EQ(first["app_name"], "override"); // an event's own property wins
    EXPECT_EQ(first["platform"], "linux");
    EXPECT_EQ(first["token"], "test-token");
    EXPECT_TRUE(first["time"].is_number_integer());
    EXPECT_EQ(first["distinct_id"].get<std::string>().size(), 32u);
    // The insert id belongs to the event, while the distinct id checked below is shared by both
    // events of the device.
    EXPECT_NE(first["$insert_id"], batch[1]["properties"]["$insert_id"]);

    const nlohmann::json& second = batch[1]["properties"];
    EXPECT_EQ(batch[1]["event"], "translation_completed");
    EXPECT_EQ(second["platform"], "later"); // super properties registered since apply
    EXPECT_EQ(second["distinct_id"], first["distinct_id"]);
}

TEST(AnalyticsClient, DeviceIdentityLastsAcrossClients) {
    testing::TemporaryDirectory home;
    // Both clients see the same temporary home, which is what lets the second find the identity
    // left by the first. It also keeps the user's real home out of the test.
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    LoopbackServer server = acceptingServer();
    for (int run = 0; run < 2; ++run) {
        CompletionCounter completions;
        // Uploads are plain here, so the same test covers the path without a content-encoding
        // header.
        AnalyticsClient client(optionsFor(server, false));
        client.track("app_launched", {});
        client.flush(completions.completion());
        // The wait comes before the client leaves scope, since destroying a client cancels an
        // upload still running and the run would then leave no request to compare.
        ASSERT_TRUE(completions.waitFor(1, 5s));
    }
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0]["headers"].contains("content-encoding"));
    EXPECT_EQ(testing::uploadedBatch(requests[0])[0]["properties"]["distinct_id"],
              testing::uploadedBatch(requests[1])[0]["properties"]["distinct_id"]);
}

// A caller that waits for the completion must not hang because the client has nothing to send, so
// flush() has to run it even with an empty token.
TEST(AnalyticsClient, EmptyTokenSendsNothingButStillCompletes) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    LoopbackServer server = acceptingServer();
    AnalyticsClientOptions options = optionsFor(server);
    options.token = "";
    CompletionCounter completions;
    {
        AnalyticsClient client(options);
        client.track("app_launched", {});
        client.flush(completions.completion());
        ASSERT_TRUE(completions.waitFor(1, 5s));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(home.path())); // no identity is made for a client that sends nothing
}

TEST(AnalyticsClient, FailedUploadIsTriedAgainAtTheNextFlush) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    // The first upload meets a 503 and the second is accepted, so the events of the failed batch
    // must show up again in the second request.
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/track", {{{"status", 503}, {"body", "busy"}}, {{"body", "1"}}}));
    CompletionCounter completions;
    AnalyticsClient client(optionsFor(server));
    client.track("app_launched", {});
    client.flush(completions.completion());
    // The completion reports that the attempt has ended, not that it succeeded: it runs after the
    // 503 as well.
    ASSERT_TRUE(completions.waitFor(1, 5s));
    client.track("translation_completed", {});
    client.flush(completions.completion());
    ASSERT_TRUE(completions.waitFor(2, 5s));
    client.flush(completions.completion()); // nothing left: no request
    ASSERT_TRUE(completions.waitFor(3, 5s));

    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    nlohmann::json retried = testing::uploadedBatch(requests[1]);
    // The second batch holds the kept event followed by the new one, so a failed batch goes back
    // ahead of later events.
    ASSERT_EQ(retried.size(), 2u);
    EXPECT_EQ(retried[0]["event"], "app_launched");
    // The insert id must survive the retry; with a new one, the receiving service could not tell
    // the repeated event from a second launch.
    EXPECT_EQ(retried[0]["properties"]["$insert_id"],
              testing::uploadedBatch(requests[0])[0]["properties"]["$insert_id"]);
    EXPECT_EQ(retried[1]["event"], "translation_completed");
}

TEST(AnalyticsClient, RejectedBatchIsNotSentAgain) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    // The refusal is in the body, "0", and no error status is set. Unlike the 503 above, this is a
    // final answer, and the batch has to be dropped.
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"body", "0"}}}));
    CompletionCounter completions;
    AnalyticsClient client(optionsFor(server));
    client.track("app_launched", {});
    client.flush(completions.completion());
    ASSERT_TRUE(completions.waitFor(1, 5s));
    // If the client had kept the batch, this flush would send it again and the server would hold
    // two requests.
    client.flush(completions.completion());
    ASSERT_TRUE(completions.waitFor(2, 5s));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AnalyticsClient, QueuedEventsAreUploadedAtTheFlushInterval) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    LoopbackServer server = acceptingServer();
    AnalyticsClientOptions options = optionsFor(server);
    // No flush is called in this test, so the interval is the only thing that can start the
    // upload. It is shortened to keep the test quick.
    options.flushInterval = 300ms;
    AnalyticsClient client(options);
    client.track("app_launched", {});
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // There is no completion to wait on, so the server is polled until a request arrives or five
    // seconds have passed.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AnalyticsClient, DestroyingTheClientCancelsAnUploadThatNeverEnds) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment scopedHome("HOME", home.path());
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"stall", true}}}));
    CompletionCounter completions;
    // Held by pointer so that the destruction can be placed and timed on its own with reset().
    auto client = std::make_unique<AnalyticsClient>(optionsFor(server));
    client->track("app_launched", {});
    client->flush(completions.completion());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The request must have reached the server before the client is destroyed; otherwise the test
    // could pass by dropping an event that was still queued.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.requests().size(), 1u);
    auto started = std::chrono::steady_clock::now();
    client.reset();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 1500ms);
    // A cancelled upload does not run its completion, so code waiting on one needs a time limit of
    // its own.
    EXPECT_EQ(completions.count(), 0);
}

} // namespace
} // namespace norvale
