// One chat exchange of the embedded engine: the request it sends, the answers it reads, the
// provisional output it reports and the errors it raises.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "common/text/TextUtilities.h"
#include "tests/realtime-engines/EmbeddedEngineErrorKind.h"
#include "tests/realtime-engines/TestPromptEchoGuards.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SandboxedServerTest.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using Error = Engine::EmbeddedLLMError;
using nlohmann::json;
using testing::embeddedErrorKind;
using testing::LocalServerSandbox;
using testing::LoopbackServer;
using testing::ScopedEnvironment;

constexpr const char* shortPrompt = "Translate the user's text into Simplified Chinese. Use natural Chinese wording "
                                    "for interface labels. Output the translation only.";
constexpr const char* reminder = "Translate only the user's text between the tags.";

// Filters the sandbox's request log by path, so health probes and the like don't shift the
// indexes, and keeps log order: the first body belongs to the first chat request sent. The log
// holds a body as a string, hence the second parse, which throws if the engine sent something that
// isn't JSON.
std::vector<json> chatBodies(const LocalServerSandbox& sandbox) {
    std::vector<json> bodies;
    for (const json& record : sandbox.logRecords("request"))
        if (record["path"] == "/v1/chat/completions")
            bodies.push_back(json::parse(record["body"].get<std::string>()));
    return bodies;
}

class EmbeddedChatRequestTest : public testing::SandboxedServerTest {
protected:
    // The engine bound to a freshly started stand-in whose behaviour the scoped variables set.
    int startServer() {
        // The port is empty until a server has been prepared, so this has to come before the
        // dereference. A test creates its scoped variables before calling startServer, because a
        // process gets its environment when it is started.
        engine.prepareServer(TranslationModelTier::basic);
        return *engine.port();
    }

    Engine engine{
        Engine::Options{.startupLimit = std::chrono::milliseconds(25000), .guards = testing::testPromptEchoGuards()}};
    std::vector<std::string> partials;
    // Appends whatever it is given, so an empty string sent to clear the display counts as an
    // entry too.
    Engine::PartialHandler recordPartials = [this](const std::string& text) { partials.push_back(text); };
};

TEST(EmbeddedChatRequestRulesTest, MaxTokensGrowWithTheTextWithinBounds) {
    // The pairs sit on both sides of the two bounds: 5 characters still give the floor of 48 and 6
    // give 50, while 277 give 510 and 278 reach the ceiling of 512. SIZE_MAX would expose a
    // calculation that wraps round before it is limited.
    const std::pair<std::size_t, int> cases[] = {{0, 48},    {5, 48},    {6, 50},        {277, 510},
                                                 {278, 512}, {520, 512}, {SIZE_MAX, 512}};
    for (const auto& [characters, tokens] : cases)
        EXPECT_EQ(Engine::maxTokens(characters), tokens) << characters;
}

TEST(EmbeddedChatRequestRulesTest, FailedStatusesBecomeContextOrResponseErrors) {
    // The context error is recognised by the type inside an error object, not by the status alone.
    EXPECT_EQ(Engine::httpFailureError(400, R"({"error":{"type":"exceed_context_size_error"}})").kind(),
              Error::Kind::contextExceeded);
    EXPECT_EQ(Engine::httpFailureError(500, "oops").detail(), "status=500 body=oops");
    // These two bytes are not valid UTF-8, so a placeholder takes the place of the body in the
    // detail.
    EXPECT_EQ(Engine::httpFailureError(500, "\xff\xfe").detail(), "status=500 body=<binary>");
    // Here the same words appear where the error is a plain string, and below inside an array.
    // Neither has the expected shape, so both must end as an invalid response and not as a JSON
    // type exception.
    EXPECT_EQ(Engine::httpFailureError(400, R"({"error":"exceed_context_size_error"})").kind(),
              Error::Kind::invalidResponse);
    EXPECT_EQ(Engine::httpFailureError(400, R"([{"error":{"type":"exceed_context_size_error"}}])").kind(),
              Error::Kind::invalidResponse);
}

TEST_F(EmbeddedChatRequestTest, SendsTheRequestOfEachModeAndCountsIds) {
    const int port = startServer();
    // The four requests differ in one respect at a time: plain, streamed, leak retry, then leak
    // retry with the short prompt. The checks below rely on this order when they index the bodies.
    EXPECT_EQ(engine.sendChatRequest("Hello", 0, port, false, nullptr), "译Hello");
    EXPECT_EQ(engine.sendChatRequest("Hello", 0, port, false, recordPartials), "译Hello");
    engine.sendChatRequest("Hello", 1, port, false, nullptr);
    engine.sendChatRequest("Hello", 1, port, true, nullptr);
    EXPECT_EQ(engine.requestCounter(), 4);

    const std::vector<json> bodies = chatBodies(sandbox);
    ASSERT_EQ(bodies.size(), 4u);
    const json& plain = bodies[0];
    // Counting the keys makes an extra field fail as well; the eight are the ones checked one by
    // one below.
    EXPECT_EQ(plain.size(), 8u);
    EXPECT_EQ(plain["model"], "norvale");
    // JSON numbers compare equal across types, so 0.0 would pass the next check; this one makes
    // sure an integer is sent.
    EXPECT_TRUE(plain["temperature"].is_number_integer());
    EXPECT_EQ(plain["temperature"], 0);
    EXPECT_DOUBLE_EQ(plain["top_p"].get<double>(), 0.9);
    // "Hello" has 5 characters, which falls under the floor of 48.
    EXPECT_EQ(plain["max_tokens"], 48);
    EXPECT_EQ(plain["stream"], false);
    EXPECT_EQ(plain["cache_prompt"], true);
    EXPECT_EQ(plain["stop"], json::array({"<|im_end|>"}));
    ASSERT_EQ(plain["messages"].size(), 2u);
    const std::string general = plain["messages"][0]["content"];
    EXPECT_EQ(plain["messages"][0]["role"], "system");
    // The length is counted in graphemes, so any edit to the general prompt that changes its
    // length has to change this number too.
    EXPECT_EQ(graphemeCount(general), 400u);
    EXPECT_TRUE(general.starts_with("Translate all of the source text in <NV_TEXT> into natural Simplified Chinese."));
    EXPECT_TRUE(general.ends_with("translate the surrounding words.\n"));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(plain["messages"][1], (json{{"role", "user"}, {"content", "<NV_TEXT>\nHello\n</NV_TEXT>"}}));

    // A copy is changed back to unstreamed and compared whole, which proves that streaming alters
    // no other field.
    json streamed = bodies[1];
    EXPECT_EQ(streamed["stream"], true);
    streamed["stream"] = false;
    EXPECT_EQ(streamed, plain);

    // The general prompt ends in a newline, so the reminder lands on a line of its own.
    EXPECT_EQ(bodies[2]["messages"][0]["content"], general + reminder);
    EXPECT_EQ(bodies[2]["messages"][1], plain["messages"][1]);
    EXPECT_EQ(bodies[3]["messages"][0]["content"], shortPrompt); // the short prompt ignores the leak retry
    // With the short prompt the text goes out bare, without the NV_TEXT tags.
    EXPECT_EQ(bodies[3]["messages"][1]["content"], "Hello");
}

TEST_F(EmbeddedChatRequestTest, StreamedAnswerReportsThrottledPartialsThenTheFinalText) {
    // The stand-in sends every event at once: after the first partial, the rest fall inside 0.15 s.
    const int port = startServer();
    EXPECT_EQ(engine.sendChatRequest("Hello", 0, port, false, recordPartials), "译Hello");
    // A partial is the whole text so far, not the newly arrived piece, so the last entry equals
    // the returned answer.
    EXPECT_EQ(partials, (std::vector<std::string>{"译", "译Hello"}));

    // Leak-retry and short-prompt requests show only the final text, and only when it holds CJK.
    partials.clear();
    engine.sendChatRequest("Hello", 1, port, false, recordPartials);
    engine.sendChatRequest("Hello", 0, port, true, recordPartials);
    EXPECT_EQ(partials, (std::vector<std::string>{"译Hello", "译Hello"}));
}

TEST_F(EmbeddedChatRequestTest, FinalTextWithoutCJKIsReturnedButNotReported) {
    ScopedEnvironment answer("STAND_IN_LLAMA_ANSWER", "Hello there");
    const int port = startServer();
    // A leak retry reports nothing while streaming, so an empty list here tests the final report
    // alone.
    EXPECT_EQ(engine.sendChatRequest("Hello", 1, port, false, recordPartials), "Hello there");
    EXPECT_TRUE(partials.empty());
}

TEST_F(EmbeddedChatRequestTest, LeakingStreamClearsOnceAndThrows) {
    // The count covers both requests below, the streamed one and the plain one, since both must
    // end in a leak error.
    ScopedEnvironment leak("STAND_IN_LLAMA_LEAK_FIRST", "2");
    const int port = startServer();
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest("Hello", 0, port, false, recordPartials); }),
              Error::Kind::promptLeak);
    // The single empty string tells the receiver to clear its display; no leaked text was reported
    // before it.
    EXPECT_EQ(partials, (std::vector<std::string>{""}));
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest("Hello", 0, port, false, nullptr); }),
              Error::Kind::promptLeak);
}

TEST_F(EmbeddedChatRequestTest, OverflowsBecomeTheirOwnErrorsPlainAndStreamed) {
    ScopedEnvironment truncate("STAND_IN_LLAMA_TRUNCATE_ABOVE", "10");
    ScopedEnvironment context("STAND_IN_LLAMA_CONTEXT_ABOVE", "20");
    const int port = startServer();
    // 15 characters lie above the truncation limit of 10 but below the context limit of 20. 25 lie
    // above both, and then the context error is the one expected.
    const std::string longer(15, 'a');
    const std::string longest(25, 'a');
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest(longer, 0, port, false, nullptr); }),
              Error::Kind::outputTruncated);
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest(longer, 0, port, false, recordPartials); }),
              Error::Kind::outputTruncated);
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest(longest, 0, port, false, nullptr); }),
              Error::Kind::contextExceeded);
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest(longest, 0, port, false, recordPartials); }),
              Error::Kind::contextExceeded);
}

TEST_F(EmbeddedChatRequestTest, CancelledRequestEndsWithCancellation) {
    const int port = startServer();
    std::stop_source cancel;
    // The stop is requested before either call, so the result doesn't depend on timing.
    cancel.request_stop();
    EXPECT_THROW(engine.sendChatRequest("Hello", 0, port, false, nullptr, cancel.get_token()), CancellationError);
    EXPECT_THROW(engine.sendChatRequest("Hello", 0, port, false, recordPartials, cancel.get_token()),
                 CancellationError);
    EXPECT_TRUE(partials.empty());
}

TEST(EmbeddedChatReplyTest, ReadsTheAnswerFromEachReplyShape) {
    struct ReplyCase {
        json reply;
        std::string expected;
    };
    // The rows follow the fallback order: the message content, then the text of the choice, then
    // the top-level content, and finally an empty string without an error. A null message or an
    // empty choice falls through to the next place. The last row shows the cleaning: the think
    // block, the label and the quotation marks all go, leaving 你好.
    const ReplyCase cases[] = {
        {json::parse(R"({"choices":[{"message":{"content":"你好"},"finish_reason":"stop"}]})"), "你好"},
        {json::parse(R"({"choices":[{"text":"你好"}]})"), "你好"},
        {json::parse(R"({"choices":[{"message":null,"text":"你好"}]})"), "你好"},
        {json::parse(R"({"choices":[],"content":"你好"})"), "你好"},
        {json::parse(R"({"choices":[{}],"content":"你好"})"), "你好"},
        {json::parse(R"({})"), ""},
        {json::parse(R"({"choices":[{"message":{"content":"<think>x</think>译文：“你好”"}}]})"), "你好"},
    };
    std::vector<json> answers;
    // Answers are queued in the order of the cases, so the loop below must send its requests in
    // that same order.
    for (const ReplyCase& replyCase : cases)
        answers.push_back({{"body", replyCase.reply.dump()}});
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", answers));
    // No server is prepared on this engine; sendChatRequest uses the port it is handed.
    Engine engine;
    for (const ReplyCase& replyCase : cases)
        EXPECT_EQ(engine.sendChatRequest("Hello", 0, server.port(), false, nullptr), replyCase.expected)
            << replyCase.reply.dump();
}

TEST(EmbeddedChatReplyTest, FinishReasonLengthFailsEvenWithText) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/chat/completions",
        {{{"body", R"({"choices":[{"message":{"content":"你好"},"finish_reason":"length"}]})"}}}));
    Engine engine;
    EXPECT_EQ(embeddedErrorKind([&] { engine.sendChatRequest("Hello", 0, server.port(), false, nullptr); }),
              Error::Kind::outputTruncated);
}

TEST(EmbeddedChatReplyTest, FailedStatusCarriesItsBody) {
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/v1/chat/completions", {{{"status", 500}, {"body", "oops"}}}));
    Engine engine;
    // An empty handler is enough to select streaming, so both ways of reading a reply must produce
    // the same message for a failed status.
    for (bool streamed : {false, true}) {
        try {
            engine.sendChatRequest("Hello", 0, server.port(), false,
                                   streamed ? Engine::PartialHandler([](const std::string&) {}) : nullptr);
            ADD_FAILURE() << "a failed status was accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Invalid embedded translator response: status=500 body=oops");
        }
    }
}

TEST(EmbeddedChatReplyTest, PartialsCloserThanTheIntervalAreDropped) {
    // Builds one server-sent event: a data line with a single choice whose delta holds the text,
    // ended by a blank line.
    const auto event = [](const std::string& content) {
        return "data: " + json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
    };
    const std::string finish =
        "data: " + json::parse(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})").dump() + "\n\ndata: [DONE]\n\n";
    // Two characters share each piece, so the engine has to split events that arrive together.
    const json answer = {
        {"headers", {{"Content-Type", "text/event-stream"}}},
        {"pieces", {{{"text", event("你") + event("好")}}, {{"text", event("世") + event("界") + finish}}}}};
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {answer}));
    // The partials' times, one per partial asked for: 好 10 ms after 你 (dropped), 世 a second later
    // (shown), 界 10 ms after it (dropped); the whole answer comes last in any case.
    const std::chrono::milliseconds times[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(10),
                                               std::chrono::milliseconds(1000), std::chrono::milliseconds(1010)};
    std::size_t asked = 0;
    const auto start = std::chrono::steady_clock::now();
    // The fake clock steps to the next listed time whenever it is asked and then stays on the last
    // one, so extra calls can't run past the array. It holds references to the locals above, which
    // therefore have to be declared before the engine.
    Engine engine{Engine::Options{.clock = [&] { return start + times[std::min(asked++, std::size(times) - 1)]; }}};
    std::vector<std::string> partials;
    EXPECT_EQ(engine.sendChatRequest("Hello world", 0, server.port(), false,
                                     [&](const std::string& text) { partials.push_back(text); }),
              "你好世界");
    // 好 was dropped as a partial but not lost: the next one shown already contains it.
    EXPECT_EQ(partials, (std::vector<std::string>{"你", "你好世", "你好世界"}));
}

} // namespace
} // namespace norvale
