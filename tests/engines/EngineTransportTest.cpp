// The engines' blocking call: answers of any status come back, refused addresses become invalidURL.
#include "backend/engines/EngineTransport.h"
#include "backend/engines/EngineRuntimeError.h"

#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::LoopbackServer;

// Checks how the blocking call sorts its outcomes: an HTTP answer is returned even with an error
// status, an unusable address becomes the engines' own error, and a connection failure stays an
// HttpError. Callers must therefore check the status themselves.
TEST(BlockingRequest, ReturnsTheAnswerWhateverItsStatus) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/translate", {{{"body", R"({"translations":[]})"}}, {{"status", 456}, {"body", "quota"}}}));
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/translate");
    request.body = "text=hi";
    EXPECT_EQ(performBlockingRequest(request).body, R"({"translations":[]})");
    HttpResponse refused = performBlockingRequest(request);
    EXPECT_EQ(refused.statusCode, 456);
    EXPECT_EQ(refused.body, "quota");
}

TEST(BlockingRequest, RefusedAddressesBecomeTheEnginesInvalidURLError) {
    for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        HttpRequest request;
        request.url = url;
        try {
            performBlockingRequest(request);
            ADD_FAILURE() << url;
        } catch (const EngineRuntimeError& error) {
            EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::invalidURL);
        }
        // The address check gives the same error when called alone, so it can run before a request
        // is built.
        EXPECT_THROW(requireEndpointURL(url), EngineRuntimeError);
    }
    EXPECT_THROW(requireEndpointURL(std::nullopt), EngineRuntimeError);
    // An accepted address comes back unchanged.
    EXPECT_EQ(requireEndpointURL("https://api.example.com/v1"), "https://api.example.com/v1");
}

TEST(BlockingRequest, ATransportFailurePassesThroughUnchanged) {
    int port = 0;
    {
        // Lives just long enough to obtain a port number; once the block ends the server is gone,
        // so the request below finds no listener.
        LoopbackServer server(LoopbackServer::singleRoute("GET", "/", {}));
        port = server.port();
    }
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Bounds the wait in case the connection is not refused at once.
    request.idleTimeoutSeconds = 2;
    EXPECT_THROW(performBlockingRequest(request), HttpError);
}

} // namespace
} // namespace norvale
