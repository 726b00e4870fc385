// The streamed chat completion against a loopback stand-in: what is sent, what comes back, failures.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "common/http/HttpClient.h"
#include "tests/engines/EngineTestHelpers.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace norvale {
namespace {

using nlohmann::json;
using testing::errorText;
using testing::LoopbackServer;
using testing::sampleModelCall;

// Runs the runtime's streamed chat call against a local HTTP server that hands out prepared
// answers, then checks both ends: the request the server recorded and the pieces, final answer or
// exception the caller got. Most tests go through stream(), which logs text and reasoning
// callbacks into one list so that their relative order can be compared. The server and its
// prepared answers are set up before the first call, and answers are taken in list order, so the
// calls in a test must keep the order of that list.
struct Outcome {
    ModelAnswer answer;
    std::vector<std::string> events;
};

// Tags each piece with its channel before storing it, since two separate lists could not show
// whether reasoning came before text. An exception from the runtime passes straight through, so
// the events gathered up to then are lost to the caller; a test that needs them must call the
// runtime directly.
Outcome stream(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call, const std::string& key,
               const std::optional<std::string>& endpoint, const std::string& label) {
    Outcome outcome;
    outcome.answer = runtime.streamChatCompletion(
        call, key, endpoint, label, [&](const std::string& piece) { outcome.events.push_back("text:" + piece); },
        [&](const std::string& piece) { outcome.events.push_back("reasoning:" + piece); });
    return outcome;
}

TEST(ChatCompletionStreaming, SendsTheCallAsAStreamedChatRequest) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/chat/completions",
        {LoopbackServer::eventStreamAnswer({R"({"choices":[{"delta":{"content":"ok"}}]})"})}));
    SiliconFlowTranslationRuntime runtime;
    // With std::nullopt as the endpoint below, the call has to fall back to this address; the
    // tests that pass an endpoint do not depend on baseURL.
    runtime.baseURL = server.url("/v1/chat/completions");
    stream(runtime, sampleModelCall(false), "sk-test", std::nullopt, "SiliconFlow");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-test");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    std::string body = requests[0]["body"];
    // Checked on the raw bytes, because parsing turns \/ back into / and the comparison below
    // would pass with or without the escape.
    EXPECT_NE(body.find(R"("system text \/ rules")"), std::string::npos) << "slashes are escaped in service bodies";
    json sent = json::parse(body);
    // Compared as parsed JSON, so key order and spacing do not matter. The example pair becomes a
    // user and an assistant message between the system text and the real input, giving four
    // messages. Thinking set to false is sent explicitly here, without a budget; sampleModelCall
    // sets no token limit, so the 4096 is not from the helper.
    EXPECT_EQ(sent, json::parse(R"({"model":"vendor/model-1","messages":[
        {"role":"system","content":"system text / rules"},{"role":"user","content":"example in"},
        {"role":"assistant","content":"example out"},{"role":"user","content":"Input JSON:\n{}"}],
        "temperature":0.3,"stream":true,"max_tokens":4096,"enable_thinking":false})"));
}

// The label, not the address, selects the field style: all six cases use the same URL. OpenRouter
// gets a nested reasoning object, and only when thinking is true; the other two labels get the
// flat pair. An unset value sends no thinking field for either SiliconFlow or OpenRouter.
TEST(ChatCompletionStreaming, SendsThinkingFieldsByLabel) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/chat", {LoopbackServer::eventStreamAnswer({})}));
    SiliconFlowTranslationRuntime runtime;
    struct Case {
        std::optional<bool> thinking;
        std::string label;
        json expected; // the thinking-related keys of the body
    };
    const Case cases[] = {
        {std::nullopt, "SiliconFlow", json::object()},
        {true, "SiliconFlow", {{"enable_thinking", true}, {"thinking_budget", 2048}}},
        {true, "OpenAI API 兼容", {{"enable_thinking", true}, {"thinking_budget", 2048}}},
        {true, "OpenRouter", {{"reasoning", {{"enabled", true}}}}},
        {false, "OpenRouter", json::object()},
        {std::nullopt, "OpenRouter", json::object()},
    };
    for (const auto& testCase : cases) {
        stream(runtime, sampleModelCall(testCase.thinking), "k", server.url("/chat"), testCase.label);
        // The server keeps the requests of earlier cases too, so the newest one is at the back.
        json sent = json::parse(server.requests().back()["body"].get<std::string>());
        // Copies just the three thinking keys, so a field of the wrong style shows up as an extra
        // key while the rest of the body stays out of the comparison.
        json thinkingKeys = json::object();
        for (const char* key : {"enable_thinking", "thinking_budget", "reasoning"})
            if (sent.contains(key))
                thinkingKeys[key] = sent[key];
        EXPECT_EQ(thinkingKeys, testCase.expected) << testCase.label;
    }
}

// The first payload carries both kinds of piece, and reasoning must be reported before text. The
// payload with an empty delta and the [DONE] marker must produce no callback.
TEST(ChatCompletionStreaming, DeliversPiecesInOrderWithReasoningFirstAcrossCutEvents) {
    json answer = LoopbackServer::eventStreamAnswer({
        R"({"choices":[{"delta":{"reasoning_content":" 想一想 ","content":"你好"}}]})",
        R"({"choices":[{"delta":{"content":"，世界"}}]})",
        R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
        "[DONE]",
    });
    // The Chinese characters take three bytes each in UTF-8, so a runtime that decoded each
    // network chunk by itself would break them; bytes have to be joined into whole lines first.
    answer["splitEvery"] = 7; // cuts inside lines and inside characters
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/chat", {answer}));
    auto outcome =
        stream(SiliconFlowTranslationRuntime(), sampleModelCall(), "k", server.url("/chat"), "OpenAI API 兼容");
    // The spaces around the reasoning are trimmed. Three events remain from four payloads, and the
    // final text is the two text pieces joined.
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"reasoning:想一想", "text:你好", "text:，世界"}));
    EXPECT_EQ(outcome.answer.text, "你好，世界");
    EXPECT_EQ(outcome.answer.reasoning, "想一想");
}

TEST(ChatCompletionStreaming, AStreamOfPayloadsWithoutChoicesGivesEmptyTextAndNoReasoning) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/chat", {LoopbackServer::eventStreamAnswer({R"({"error":{"message":"later"}})", "[DONE]"})}));
    auto outcome = stream(SiliconFlowTranslationRuntime(), sampleModelCall(), "k", server.url("/chat"), "OpenRouter");
    EXPECT_EQ(outcome.answer.text, "");
    // Missing reasoning is reported as no value, not as an empty string, so callers can tell the
    // two apart.
    EXPECT_EQ(outcome.answer.reasoning, std::nullopt);
}

TEST(ChatCompletionStreaming, AnErrorStatusGivesTheServiceErrorWithTheBodyCut) {
    // The prefix before the x run is 10 characters, so the body has 312 in all. Cut at 180 it
    // keeps the prefix and 170 x, losing the closing quote and brace. The text is ASCII, so substr
    // counts bytes and characters alike.
    std::string longBody = R"({"error":")" + std::string(300, 'x') + R"("})";
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/chat",
                                                      {{{"status", 401}, {"body", R"({"error":"invalid key"})"}},
                                                       {{"status", 500}, {"body", longBody}},
                                                       {{"status", 502}, {"bodyBase64", "/+7/"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto call = sampleModelCall();
    EXPECT_EQ(errorText([&] { stream(runtime, call, "k", server.url("/chat"), "OpenAI API 兼容"); }),
              R"(OpenAI API 兼容 返回异常：HTTP 401 {"error":"invalid key"})");
    EXPECT_EQ(errorText([&] { stream(runtime, call, "k", server.url("/chat"), "SiliconFlow"); }),
              "SiliconFlow 返回异常：HTTP 500 " + longBody.substr(0, 180));
    // A body that is not valid UTF-8 is replaced by a marker; base64 lets the JSON answer table
    // carry such bytes.
    EXPECT_EQ(errorText([&] { stream(runtime, call, "k", server.url("/chat"), "OpenRouter"); }),
              "OpenRouter 返回异常：HTTP 502 <binary>");
}

TEST(ChatCompletionStreaming, RefusesUnusableEndpointsAndKeysWithLineBreaksBeforeSending) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/chat", {LoopbackServer::eventStreamAnswer({})}));
    SiliconFlowTranslationRuntime runtime;
    auto call = sampleModelCall();
    // Two well-formed addresses with other schemes and one string that is no URL give the same
    // sentence. It names SiliconFlow whatever label was passed.
    for (std::string endpoint : {"file:///etc/passwd", "ftp://127.0.0.1/chat", "not a url"})
        EXPECT_EQ(errorText([&] { stream(runtime, call, "k", endpoint, "OpenAI API 兼容"); }),
                  "SiliconFlow API 地址无效。");
    SiliconFlowTranslationRuntime withoutBase;
    // Neither an endpoint nor a base address is left, which must count as an invalid address.
    withoutBase.baseURL.reset();
    EXPECT_EQ(errorText([&] { stream(withoutBase, call, "k", std::nullopt, "SiliconFlow"); }),
              "SiliconFlow API 地址无效。");
    try {
        // The address is valid here, so the refusal can only come from the key. Sent as it is, the
        // line feed would end the Authorization header and start a second one.
        stream(runtime, call, "sk-1\nX-Injected: yes", server.url("/chat"), "SiliconFlow");
        ADD_FAILURE() << "a key with a line feed was sent";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::headerLineBreak);
        // Error texts may be shown or logged, so the message must not repeat the key.
        EXPECT_EQ(std::string(error.what()).find("sk-1"), std::string::npos);
    }
    // Checked once at the end, it covers every refusal above, including those with a reachable
    // address.
    EXPECT_TRUE(server.requests().empty());
}

TEST(ChatCompletionStreaming, AFailingCallbackOrBadPayloadEndsTheStreamWithItsError) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/chat",
        {LoopbackServer::eventStreamAnswer(
             {R"({"choices":[{"delta":{"content":"a"}}]})", R"({"choices":[{"delta":{"content":"b"}}]})"}),
         LoopbackServer::eventStreamAnswer({R"({"choices":[{"delta":{"content":"a"}}]})", ""})}));
    SiliconFlowTranslationRuntime runtime;
    std::vector<std::string> seen;
    // Records the piece before throwing, so the list shows that the second piece was delivered and
    // that nothing followed it.
    auto refuseSecond = [&](const std::string& piece) {
        seen.push_back(piece);
        if (seen.size() == 2)
            throw std::runtime_error("output closed");
    };
    try {
        // Called directly because stream() installs its own callbacks. The reasoning callback is
        // left out, which the runtime allows.
        runtime.streamChatCompletion(sampleModelCall(), "k", server.url("/chat"), "SiliconFlow", refuseSecond);
        ADD_FAILURE() << "the callback's failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "output closed");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // Takes the second prepared answer. Its first payload is good, yet the bad one after it makes
    // the call throw instead of returning the partial text.
    EXPECT_THROW(stream(runtime, sampleModelCall(), "k", server.url("/chat"), "SiliconFlow"), JsonDecodingError);
}

TEST(ChatCompletionStreaming, AStalledServerEndsTheCallWithinTheIdleTimeout) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/chat", {{{"stall", true}}}));
    auto start = std::chrono::steady_clock::now();
    // The helper's default timeout is 10 seconds; 1 keeps the test short.
    EXPECT_THROW(stream(SiliconFlowTranslationRuntime(), sampleModelCall(std::nullopt, 1), "k", server.url("/chat"),
                        "SiliconFlow"),
                 HttpError);
    // One second of timeout plus two of slack for a slow machine.
    EXPECT_LT(testing::secondsSince(start), 1 + 2);
}

} // namespace
} // namespace norvale
