// The blocking chat and messages clients, the streamed messages client and the endpoint builders, against
// a loopback stand-in.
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
using testing::secondsSince;

// Checks the model service clients from both ends: what they make of a scripted answer, and the
// exact JSON they sent, which this helper parses from the last logged request. Requests answered
// with an error status are logged too, so the body can be examined after a failed call. Within a
// test the answers are served in order and the calls must follow that order. An endpoint argument
// goes to the client directly, while nullopt makes the chat client use the runtime's baseURL.
json sentBody(const LoopbackServer& server) {
    return json::parse(server.requests().back()["body"].get<std::string>());
}

TEST(EndpointURLs, FormChatAndMessagesEndpointsFromBaseAddresses) {
    using R = SiliconFlowTranslationRuntime;
    // A trailing slash must not produce a double slash, and an address that already ends in the
    // endpoint path is kept, so users can enter either form.
    EXPECT_EQ(R::chatCompletionsURL("https://api.example.com/v1/"), "https://api.example.com/v1/chat/completions");
    EXPECT_EQ(R::chatCompletionsURL("  https://api.example.com/v1/chat/completions \n"),
              "https://api.example.com/v1/chat/completions");
    // Blank text and schemes other than HTTP give no address at all, rather than one that fails
    // later when a request is sent.
    EXPECT_EQ(R::chatCompletionsURL("   "), std::nullopt);
    EXPECT_EQ(R::chatCompletionsURL("file:///etc"), std::nullopt);
    EXPECT_EQ(R::chatCompletionsURL("ftp://example.com/v1"), std::nullopt);
    EXPECT_EQ(R::claudeMessagesURL("https://api.example.com/v1"), "https://api.example.com/v1/messages");
    // The messages builder adds "/v1" only when it is absent, so the addresses with and without it
    // lead to the same endpoint. The chat cases all carry "/v1" already.
    EXPECT_EQ(R::claudeMessagesURL("https://api.example.com"), "https://api.example.com/v1/messages");
    EXPECT_EQ(R::claudeMessagesURL("https://api.example.com/v1/messages"), "https://api.example.com/v1/messages");
    EXPECT_EQ(R::claudeMessagesURL(""), std::nullopt);
}

TEST(ChatCompletionClient, SendsTheBlockingRequestAndReadsTheFirstChoice) {
    // The five answers walk down the fallback order for the text: the first choice's message
    // content, then that choice's text, then the top-level content, then an empty string. The
    // letters A, B and C show which source was taken.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/chat/completions",
        {{{"body",
           R"({"choices":[{"message":{"content":"A","reasoning_content":" why "},"text":"B"}],"content":"C"})"}},
         {{"body", R"({"choices":[{"message":null,"text":"B"}],"content":"C"})"}},
         {{"body", R"({"choices":[],"content":"C"})"}},
         {{"body", R"({"choices":[{"message":{"content":""},"text":"B"}]})"}},
         {{"body", R"({})"}}}));
    SiliconFlowTranslationRuntime runtime;
    runtime.baseURL = server.url("/v1/chat/completions");
    // With no endpoint argument the request goes to baseURL as set above. The reasoning comes back
    // trimmed, " why " becoming "why".
    auto first = runtime.requestChatCompletion(sampleModelCall(false), "sk-1", std::nullopt, "SiliconFlow");
    EXPECT_EQ(first.text, "A");
    EXPECT_EQ(first.reasoning, "why");
    auto logged = server.requests().back();
    EXPECT_EQ(logged["path"], "/v1/chat/completions");
    EXPECT_EQ(logged["headers"]["authorization"], "Bearer sk-1");
    // Parsed JSON is compared as a whole, so key order does not matter but an extra field fails.
    // With thinking off, this service is told so explicitly through enable_thinking.
    EXPECT_EQ(sentBody(server),
              json::parse(R"({"model":"vendor/model-1","messages":[{"role":"system","content":"system text / rules"},
        {"role":"user","content":"example in"},{"role":"assistant","content":"example out"},
        {"role":"user","content":"Input JSON:\n{}"}],"temperature":0.3,"stream":false,"max_tokens":4096,"enable_thinking":false})"));

    // A null message counts as absent, so the choice's own text is used.
    EXPECT_EQ(runtime.requestChatCompletion(sampleModelCall(), "k", std::nullopt, "SiliconFlow").text, "B");
    auto third = runtime.requestChatCompletion(sampleModelCall(), "k", std::nullopt, "SiliconFlow");
    EXPECT_EQ(third.text, "C");
    EXPECT_EQ(third.reasoning, std::nullopt);
    // Content that is present but empty still wins over the text field, so the result is "" and
    // not "B".
    EXPECT_EQ(runtime.requestChatCompletion(sampleModelCall(), "k", std::nullopt, "SiliconFlow").text, "");
    // An object with none of the known fields is an empty answer, not an error; callers have to
    // deal with empty text themselves.
    EXPECT_EQ(runtime.requestChatCompletion(sampleModelCall(), "k", std::nullopt, "SiliconFlow").text, "");
}

TEST(ChatCompletionClient, SendsOpenRouterReasoningOnlyWhenThinkingIsOn) {
    // The empty object decodes as an empty answer, which is enough here because only the requests
    // are examined.
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/api/v1/chat/completions", {{{"body", "{}"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/api/v1/chat/completions");
    runtime.requestChatCompletion(sampleModelCall(false), "k", endpoint, "OpenRouter");
    json off = sentBody(server);
    // With thinking off nothing about reasoning is sent, unlike the SiliconFlow request above,
    // which sends enable_thinking as false.
    EXPECT_FALSE(off.contains("enable_thinking") || off.contains("thinking_budget") || off.contains("reasoning"));
    runtime.requestChatCompletion(sampleModelCall(true), "k", endpoint, "OpenRouter");
    json on = sentBody(server);
    EXPECT_EQ(on["reasoning"], json::parse(R"({"enabled":true})"));
    EXPECT_FALSE(on.contains("enable_thinking") || on.contains("thinking_budget"));
}

TEST(ChatCompletionClient, ReportsErrorStatusesAndUndecodableAnswers) {
    // Base64 lets the first body hold bytes that are not valid text; the error then shows
    // "<binary>" in their place.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/chat",
        {{{"status", 401}, {"bodyBase64", "/+7/"}}, {{"status", 503}, {"body", "busy"}}, {{"body", "not json"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/chat");
    // The last argument is the service name, and it becomes the start of the error message. The
    // same client serves several services, so callers must pass the one the user chose.
    EXPECT_EQ(errorText([&] { runtime.requestChatCompletion(sampleModelCall(), "k", endpoint, "OpenAI API 兼容"); }),
              "OpenAI API 兼容 返回异常：HTTP 401 <binary>");
    EXPECT_EQ(errorText([&] { runtime.requestChatCompletion(sampleModelCall(), "k", endpoint, "SiliconFlow"); }),
              "SiliconFlow 返回异常：HTTP 503 busy");
    // A success status with a body that is not JSON raises JsonDecodingError instead of the
    // message built from a status.
    EXPECT_THROW(runtime.requestChatCompletion(sampleModelCall(), "k", endpoint, "SiliconFlow"), JsonDecodingError);
    SiliconFlowTranslationRuntime noBase;
    // A default runtime has a base address, so it must be cleared to reach the case where neither
    // source gives one.
    noBase.baseURL.reset();
    EXPECT_EQ(errorText([&] { noBase.requestChatCompletion(sampleModelCall(), "k", std::nullopt, "SiliconFlow"); }),
              "SiliconFlow API 地址无效。");
}

TEST(ClaudeMessageClient, SendsTheMessagesRequestAndJoinsBlocks) {
    // Only blocks of type "text" are joined: "Hel" and "lo" give "Hello", while the tool_use block
    // is skipped even though it has a text field. Thinking blocks feed the reasoning, and the
    // redacted block adds nothing.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/messages",
        {{{"body", R"({"content":[{"type":"text","text":"Hel"},{"type":"thinking","thinking":"  plan  "},
                      {"type":"text","text":"lo"},{"type":"redacted_thinking"},{"type":"tool_use","text":"x"}]})"}},
         {{"status", 429}, {"body", R"({"error":"slow down"})"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/v1/messages");
    auto answer = runtime.requestClaudeMessage(sampleModelCall(true), "ck", endpoint);
    EXPECT_EQ(answer.text, "Hello");
    EXPECT_EQ(answer.reasoning, "plan");
    auto logged = server.requests().back();
    EXPECT_EQ(logged["headers"]["x-api-key"], "ck");
    EXPECT_EQ(logged["headers"]["anthropic-version"], "2023-06-01");
    // This service takes the key in x-api-key, so a bearer header must not be sent as well.
    EXPECT_FALSE(logged["headers"].contains("authorization"));
    // The system prompt moves out of the message list into its own top-level field; the example
    // pair and the input stay as messages. Thinking is switched on by an object instead of a flag.
    EXPECT_EQ(sentBody(server), json::parse(R"({"model":"vendor/model-1","system":"system text / rules","messages":[
        {"role":"user","content":"example in"},{"role":"assistant","content":"example out"},
        {"role":"user","content":"Input JSON:\n{}"}],"max_tokens":4096,"temperature":0.3,"stream":false,"thinking":{"type":"adaptive","display":"summarized"}})"));
    EXPECT_EQ(errorText([&] { runtime.requestClaudeMessage(sampleModelCall(false), "ck", endpoint); }),
              R"(Claude API 兼容 返回异常：HTTP 429 {"error":"slow down"})");
    // With thinking off the field is left out entirely. This reads the request that was answered
    // with 429.
    EXPECT_FALSE(sentBody(server).contains("thinking"));
}

TEST(ClaudeMessageStreaming, DeliversTextAndTrimmedThinkingAndFailsOnErrorEvents) {
    json ok = LoopbackServer::eventStreamAnswer({
        R"({"type":"message_start"})",
        R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":" step one "}})",
        R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":" step two\n"}})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"你好"}})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":" world"}})",
        R"({"type":"message_stop"})",
    });
    json failing = LoopbackServer::eventStreamAnswer({
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"part"}})",
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
    });
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/messages",
                                                      {ok, failing, {{"status", 429}, {"body", "rate limited"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/v1/messages");
    std::vector<std::string> events;
    // Both callbacks write to one list, so the test also proves the order between reasoning and
    // text pieces.
    auto onDelta = [&](const std::string& piece) { events.push_back("text:" + piece); };
    auto onReasoning = [&](const std::string& piece) { events.push_back("reasoning:" + piece); };

    auto answer = runtime.streamClaudeMessage(sampleModelCall(true), "ck", endpoint, onDelta, onReasoning);
    EXPECT_EQ(answer.text, "你好 world");
    // Each thinking piece is trimmed by itself before it is added, so the space between "one" and
    // "step" is lost. Text pieces are not trimmed, which is why " world" keeps its leading space.
    EXPECT_EQ(answer.reasoning, "step onestep two");
    EXPECT_EQ(events,
              (std::vector<std::string>{"reasoning:step one", "reasoning:step two", "text:你好", "text: world"}));
    EXPECT_EQ(sentBody(server)["stream"], true);

    // The list still holds the pieces of the first stream and must be emptied before the next one
    // is compared.
    events.clear();
    EXPECT_EQ(errorText([&] { runtime.streamClaudeMessage(sampleModelCall(), "ck", endpoint, onDelta, onReasoning); }),
              "翻译响应格式异常：Overloaded");
    // Text that arrived before the error event has already been delivered, so a caller that shows
    // pieces as they come must expect a failure after partial output.
    EXPECT_EQ(events, std::vector<std::string>{"text:part"});
    // The reasoning callback may be left out. An error status gives the same form of message as
    // the blocking client.
    EXPECT_EQ(errorText([&] { runtime.streamClaudeMessage(sampleModelCall(), "ck", endpoint, onDelta); }),
              "Claude API 兼容 返回异常：HTTP 429 rate limited");
}

TEST(ModelServiceClients, AStalledServerEndsEachClientWithinItsTimeout) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/stall", {{{"stall", true}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/stall");
    // The 2 is the time-out in seconds carried by the call itself, so the three clients share one
    // limit.
    auto call = sampleModelCall(std::nullopt, 2);
    const std::function<void()> clients[] = {
        [&] { runtime.requestChatCompletion(call, "k", endpoint, "SiliconFlow"); },
        [&] { runtime.requestClaudeMessage(call, "k", endpoint); },
        [&] { runtime.streamClaudeMessage(call, "k", endpoint, [](const std::string&) {}); },
    };
    for (const auto& client : clients) {
        auto start = std::chrono::steady_clock::now();
        // The stall must surface as HttpError; an ordinary return with empty text would fail here
        // even if it came in time.
        EXPECT_THROW(client(), HttpError);
        EXPECT_LT(secondsSince(start), 2 + 2);
    }
}

} // namespace
} // namespace norvale
