// The HTTP layer against the loopback stand-in server: what is sent, refusals, time-outs, cancelling.
#include "common/http/HttpClient.h"

#include "common/CancellationError.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

// Scripts loopback servers with fixed answers, sends requests to them and checks what arrived on
// each side. Requests come from makeRequest and go through one of two calls that report failure
// differently: the blocking call throws, and failureKind turns that HttpError into a kind to
// compare, while the streaming call returns its error and hands bytes to callbacks as they arrive.
// The timing tests start a clock before the call and put an upper bound on it, so that a limit
// which did not work shows up as a failure.
HttpError::Kind failureKind(const HttpRequest& request) {
    try {
        // The answer is dropped because a thrown error is the expected result. An exception that
        // is not an HttpError, such as CancellationError, passes through and fails the calling
        // test.
        performHttpRequest(request);
    } catch (const HttpError& error) {
        return error.kind();
    }
    // ADD_FAILURE records the failure and carries on. A fatal assertion could not be used here,
    // since those return without a value.
    ADD_FAILURE() << "the request succeeded";
    return HttpError::Kind::other;
}

// The steady clock does not jump when the system time is set, so the bounds in the timing tests
// hold.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 60-second default keeps the idle limit out of the way of tests that are not about time. The
// total limit stays at the request's own default; the trickle test sets it afterwards.
HttpRequest makeRequest(const std::string& method, const std::string& url, double idleTimeoutSeconds = 60) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.idleTimeoutSeconds = idleTimeoutSeconds;
    return request;
}

// The callback holds a reference to the caller's string, so that string must outlive both the
// callbacks and the call that uses them.
HttpStreamCallbacks collectingInto(std::string& received) {
    HttpStreamCallbacks callbacks;
    callbacks.onData = [&received](std::string_view bytes) {
        received.append(bytes);
        // True asks for more bytes; returning false would cancel the stream.
        return true;
    };
    return callbacks;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/echo",
        {{{"status", 201}, {"headers", {{"X-Answer", "yes"}, {"Content-Type", "text/plain"}}}, {"body", "créé"}}}));
    HttpRequest request = makeRequest("POST", server.url("/v1/echo"));
    request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
    // The body sent is {"a":"\/"}. The needless escape must arrive unchanged, which it would not
    // if the client parsed the JSON and wrote it out again.
    request.body = "{\"a\":\"\\/\"}";
    HttpResponse response = performHttpRequest(request);
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, "créé");
    // The server sent the name as X-Answer, so finding it in lower case shows that the lookup
    // ignores case.
    EXPECT_EQ(response.header("x-answer"), "yes");

    auto logged = server.requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["method"], "POST");
    EXPECT_EQ(logged[0]["path"], "/v1/echo");
    EXPECT_EQ(logged[0]["headers"]["authorization"], "Bearer k");
    EXPECT_EQ(logged[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(logged[0]["body"], "{\"a\":\"\\/\"}");
}

TEST(HttpClient, ReturnsErrorStatusesAndBinaryBodiesAsAnswers) {
    // The two answers of the route are used in order: the first call gets the 500, the second the
    // 404.
    LoopbackServer server(LoopbackServer::singleRoute(
        "GET", "/x", {{{"status", 500}, {"bodyBase64", "/+7/"}}, {{"status", 404}, {"body", ""}}}));
    HttpResponse first = performHttpRequest(makeRequest("GET", server.url("/x")));
    EXPECT_EQ(first.statusCode, 500);
    // The byte 0xff never occurs in valid UTF-8, so an equal body shows that the bytes are passed
    // on without text conversion.
    EXPECT_EQ(first.body, "\xff\xee\xff");
    HttpResponse second = performHttpRequest(makeRequest("GET", server.url("/x")));
    EXPECT_EQ(second.statusCode, 404);
    EXPECT_EQ(second.body, "");
}

TEST(HttpClient, RefusesAHeaderWithALineBreakBeforeSendingAnything) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/", {{{"body", "{}"}}}));
    // Covers a line feed followed by a forged header, a carriage return at the very end of the
    // value, and one in its middle, since "Bearer " goes in front. Either character alone must be
    // enough for a refusal.
    for (std::string key : {"sk-1\nX-Injected: 1", "sk-1\r", "\rsk"}) {
        HttpRequest request = makeRequest("POST", server.url("/"));
        request.headers = {{"Authorization", "Bearer " + key}};
        try {
            performHttpRequest(request);
            ADD_FAILURE() << "sent a header with a line break";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::headerLineBreak);
            // The whole message is compared, so it cannot quote the header value, which holds the
            // key.
            EXPECT_STREQ(error.what(), "header value contains a line break");
        }
    }
    std::string received;
    HttpRequest streamedRequest = makeRequest("POST", server.url("/"));
    streamedRequest.headers = {{"x-api-key", "a\nb"}};
    // The streaming call makes the same check but returns the error where the blocking call throws
    // it.
    auto streamed = performStreamingHttpRequest(streamedRequest, collectingInto(received));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->kind(), HttpError::Kind::headerLineBreak);
    // The log is read after all four attempts. An empty one shows that each was refused before a
    // request reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, AcceptsOnlyHttpAndHttpsAddresses) {
    for (std::string url :
         {"http://127.0.0.1:1/x", "https://api.example.com/v1/chat/completions", "HTTP://Example.com"})
        EXPECT_TRUE(isSupportedHttpURL(url)) << url;
    for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/file", "gopher://127.0.0.1/", "", "not a url",
                            "127.0.0.1:8080/x", "http://", "http://exa mple.com/", "javascript:alert(1)"})
        EXPECT_FALSE(isSupportedHttpURL(url)) << url;
    // No server is needed, because the scheme is refused as an invalid URL and not as a failed
    // connection.
    EXPECT_EQ(failureKind(makeRequest("GET", "file:///etc/passwd")), HttpError::Kind::invalidURL);
    EXPECT_EQ(failureKind(makeRequest("GET", "ftp://127.0.0.1/file")), HttpError::Kind::invalidURL);
}

TEST(HttpClient, FollowsRedirectsOnlyToHttpAddresses) {
    // Written as JSON because the test needs three routes and singleRoute describes one. "/here"
    // has no host, so the client has to resolve it against the address it called.
    LoopbackServer server(json::parse(R"({"routes": [
        {"method": "GET", "path": "/moved", "answers": [{"status": 302, "headers": {"Location": "/here"}}]},
        {"method": "GET", "path": "/here", "answers": [{"body": "arrived"}]},
        {"method": "GET", "path": "/to-file", "answers": [{"status": 302, "headers": {"Location": "file:///etc/passwd"}}]}
    ]})"));
    HttpResponse response = performHttpRequest(makeRequest("GET", server.url("/moved")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "arrived");
    // A redirect must pass the same scheme check as the first address; otherwise a server could
    // make the client read a local file.
    EXPECT_EQ(failureKind(makeRequest("GET", server.url("/to-file"))), HttpError::Kind::invalidURL);
}

TEST(HttpClient, EndsACallToAStalledServerWithinItsIdleTimeout) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/stall", {{{"stall", true}}}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind(makeRequest("POST", server.url("/stall"), 1)), HttpError::Kind::timedOut);
    // One second of idle timeout plus two seconds of slack for a busy machine.
    EXPECT_LT(secondsSince(start), 1 + 2);
}

TEST(HttpClient, EndsAStreamThatStopsMidwayWithinItsIdleTimeout) {
    // The first piece comes at once and the second is held back for 60 seconds, far beyond the
    // one-second idle timeout.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/stream",
        {{{"pieces", {{{"text", "data: one\n\n"}}, {{"text", "data: two\n\n"}, {"delayMs", 60000}}}}}}));
    std::string received;
    auto start = std::chrono::steady_clock::now();
    auto error = performStreamingHttpRequest(makeRequest("POST", server.url("/stream"), 1), collectingInto(received));
    EXPECT_LT(secondsSince(start), 1 + 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::timedOut);
    // Bytes that came before the time-out have already been delivered and are not taken back.
    EXPECT_EQ(received, "data: one\n\n");
}

TEST(HttpClient, EndsATrickleAtItsTotalTimeout) {
    json pieces = json::array();
    // 100 pieces at 100 ms make a stream of about 10 seconds. Each gap is far below the 5-second
    // idle timeout, so only the total limit of 0.8 seconds can end the call early.
    for (int index = 0; index < 100; ++index)
        pieces.push_back({{"text", "data: x\n\n"}, {"delayMs", 100}});
    LoopbackServer server(LoopbackServer::singleRoute("GET", "/trickle", {{{"pieces", pieces}}}));
    auto start = std::chrono::steady_clock::now();
    HttpRequest request = makeRequest("GET", server.url("/trickle"), 5);
    request.totalTimeoutSeconds = 0.8;
    EXPECT_EQ(failureKind(request), HttpError::Kind::timedOut);
    EXPECT_LT(secondsSince(start), 3);
}

TEST(HttpClient, TheReceiverCancelsAStreamByRefusingBytes) {
    json pieces = json::array();
    for (int index = 0; index < 50; ++index)
        pieces.push_back({{"text", "data: x\n\n"}, {"delayMs", 100}});
    LoopbackServer server(LoopbackServer::singleRoute("GET", "/long", {{{"pieces", pieces}}}));
    int deliveries = 0;
    long status = 0;
    HttpStreamCallbacks callbacks;
    callbacks.onResponse = [&](long code) { status = code; };
    // The first delivery gives 1 < 2 and is accepted; the second gives 2 < 2 and is refused. A
    // final count of exactly 2 shows that nothing is delivered after a refusal.
    callbacks.onData = [&](std::string_view) { return ++deliveries < 2; };
    auto start = std::chrono::steady_clock::now();
    auto error = performStreamingHttpRequest(makeRequest("GET", server.url("/long")), callbacks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::cancelled);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(deliveries, 2);
    // The full stream would take about 5 seconds, so this bound shows that the call did not read
    // on to its end.
    EXPECT_LT(secondsSince(start), 2);
}

TEST(HttpClient, AStopAskedForWhileTheServerWaitsEndsTheCallAsACancellation) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/stall", {{{"stall", true}}}));
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // The stop comes after 300 ms, long before the 30-second idle timeout, and must surface as
    // CancellationError, not as HttpError. EXPECT_THROW does not leave the test, so the join below
    // is reached.
    EXPECT_THROW(performHttpRequest(makeRequest("POST", server.url("/stall"), 30), stop.get_token()),
                 CancellationError);
    stopper.join();
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(HttpClient, AFailureWithoutAStopStaysATransportError) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/stall", {{{"stall", true}}}));
    std::stop_source stop;
    try {
        // The token could be stopped but never is. Passing one must not turn an ordinary time-out
        // into a cancellation.
        performHttpRequest(makeRequest("POST", server.url("/stall"), 1), stop.get_token());
        ADD_FAILURE() << "the request succeeded";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
    }
}

TEST(HttpClient, ReportsARefusedConnection) {
    int port = 0;
    {
        // The server lives only in this block. Once it is gone its port number is known but nobody
        // listens on it, so the connection is refused.
        LoopbackServer server(LoopbackServer::singleRoute("GET", "/", {}));
        port = server.port();
    }
    EXPECT_EQ(failureKind(makeRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/", 2)),
              HttpError::Kind::cannotConnectToHost);
}

TEST(HttpClient, LoopbackCallsBypassAConfiguredProxy) {
    LoopbackServer server(LoopbackServer::singleRoute("GET", "/direct", {{{"body", "direct"}}}));
    ::setenv("http_proxy", "http://127.0.0.1:9/", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9/", 1);
    // Both spellings of the variable name a proxy during the call, and an answer from the server
    // shows it was not used. They are removed before the check so that later tests do not inherit
    // them.
    HttpResponse response = performHttpRequest(makeRequest("GET", server.url("/direct"), 3));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(response.body, "direct");
}

TEST(HttpClient, CallsFromManyThreadsAtOnceAllSucceed) {
    // The 50 ms delay makes the eight calls overlap. The one scripted answer serves all of them.
    LoopbackServer server(LoopbackServer::singleRoute("GET", "/n", {{{"body", "ok"}, {"delayMs", 50}}}));
    std::vector<std::thread> threads;
    std::atomic<int> succeeded = 0;
    for (int index = 0; index < 8; ++index)
        threads.emplace_back([&] {
            if (performHttpRequest(makeRequest("GET", server.url("/n"))).body == "ok")
                ++succeeded;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(succeeded, 8);
    // Eight logged requests for eight successes: no call was sent twice.
    EXPECT_EQ(server.requests().size(), 8u);
}

} // namespace
} // namespace norvale
