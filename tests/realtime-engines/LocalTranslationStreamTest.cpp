// Reading the local model server's streamed answers: line rules, endings, errors, cancellation, and
// the removal of reasoning blocks.
#include "realtime/engines/LocalTranslationStream.h"

#include "common/CancellationError.h"
#include "common/JsonRecord.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace norvale {
namespace {

namespace Stream = LocalTranslationStream;
using Kind = Stream::StreamError::Kind;
using nlohmann::json;
using testing::LoopbackServer;

// Tests the stream reader at three levels: handleEventLine on single lines, streamCompletion over
// a real loopback transfer, and stripThinking on plain text. delta and finish build the JSON of
// one event without the "data:" prefix; the line tests add it themselves, and the fixture tests
// hand the payloads to eventStreamAnswer. The fixture's stream() collects text, partial texts and
// stream errors in one StreamResult, while a CancellationError passes through to the test.
std::string delta(const std::string& content) {
    return json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump();
}

// Carries content next to the finish reason, because the closing event may still bring text.
std::string finish(const std::string& reason, const std::string& content = "") {
    return json{{"choices", {{{"delta", {{"content", content}}}, {"finish_reason", reason}}}}}.dump();
}

// text has no value after an error, which sets a failed stream apart from a successful empty
// answer. partials keeps what was reported before the failure. Unreadable JSON has its own flag
// because it arrives as JsonDecodingError, which has no Kind.
struct StreamResult {
    std::optional<std::string> text;
    std::vector<std::string> partials;
    std::optional<Kind> error;
    bool jsonError = false;
};

class LocalTranslationStreamTest : public ::testing::Test {
protected:
    // Streams one scripted answer of the loopback server.
    StreamResult stream(const json& answer, std::stop_source* stop = nullptr) {
        LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {answer}));
        HttpRequest request;
        request.method = "POST";
        request.url = server.url("/v1/chat/completions");
        request.body = R"({"stream":true})";
        request.idleTimeoutSeconds = 10;
        StreamResult result;
        const Stream::TextHandler onText = [&](const std::string& text) {
            result.partials.push_back(text);
            // Stopping from inside the handler ties the cancellation to the first reported text,
            // so no timing or second thread is involved.
            if (stop)
                stop->request_stop();
        };
        try {
            // A default stop_token can never be stopped, so calls without a stop source run to
            // their end.
            result.text = Stream::streamCompletion(request, onText, stop ? stop->get_token() : std::stop_token{});
        } catch (const Stream::StreamError& error) {
            result.error = error.kind();
            lastError = error;
        } catch (const JsonDecodingError&) {
            result.jsonError = true;
        }
        return result;
    }

    // Keeps the status and body for checks after stream() returns. It is not reset between calls,
    // so check result.error first; otherwise it may describe an earlier stream.
    std::optional<Stream::StreamError> lastError;
};

TEST(LocalTranslationStreamLineTest, AppliesTheLineRules) {
    // added counts the lines for which handleEventLine returned true, meaning the text grew. In
    // the second row three events are read, but the last has empty content, so the count is 2. The
    // field name is case-sensitive, null content or a null finish reason is harmless, and either
    // [DONE] or the reason "stop" sets finished.
    const struct {
        std::vector<std::string> lines;
        std::string text;
        bool finished;
        int added;
    } cases[] = {
        {{"data: [DONE]"}, "", true, 0},
        {{"data:" + delta("He"), "data: " + delta("llo"), "data:\t" + delta("") + " "}, "Hello", false, 2},
        {{"data:", "data:   ", ": comment", "event: message", "", "id: 3", "Data: " + delta("x")}, "", false, 0},
        {{" data: " + delta("x")}, "", false, 0}, // "data:" must begin the line
        {{"data: " + finish("stop", "ok")}, "ok", true, 1},
        {{"data: " + json{{"choices", json::array()}}.dump()}, "", false, 0},
        {{"data: " + json{{"choices", {{{"delta", {{"content", nullptr}}}, {"finish_reason", nullptr}}}}}.dump()},
         "",
         false,
         0},
        {{"data: " + json{{"choices", {{{"text", "x"}}}}}.dump()}, "", false, 0},
    };
    for (const auto& testCase : cases) {
        // The state is shared by the lines of one row and new for the next.
        Stream::StreamState state;
        int added = 0;
        for (const std::string& line : testCase.lines)
            added += Stream::handleEventLine(line, state) ? 1 : 0;
        EXPECT_EQ(state.text, testCase.text) << testCase.lines.front();
        EXPECT_EQ(state.finished, testCase.finished) << testCase.lines.front();
        EXPECT_EQ(added, testCase.added) << testCase.lines.front();
    }
}

TEST(LocalTranslationStreamLineTest, RefusesUnusableEvents) {
    // An "error" key is enough for refusal, even when it is null and choices is present. An array
    // is refused as an invalid event, while the scalars below count as unreadable JSON.
    const std::pair<std::string, Kind> refused[] = {
        {"data: " + finish("length", "cut"), Kind::truncated},
        {"data: " + finish("content_filter"), Kind::invalidEvent},
        {R"(data: {"error":{"message":"busy"}})", Kind::invalidEvent},
        {R"(data: {"error":null,"choices":[]})", Kind::invalidEvent},
        {"data: [1,2]", Kind::invalidEvent},
        {R"(data: {"choices":{"delta":{}}})", Kind::invalidEvent},
        {R"(data: {"object":"chunk"})", Kind::invalidEvent},
        {R"(data: {"choices":["x"]})", Kind::invalidEvent},
    };
    for (const auto& [line, kind] : refused) {
        Stream::StreamState state;
        try {
            Stream::handleEventLine(line, state);
            ADD_FAILURE() << line << " was accepted";
        } catch (const Stream::StreamError& error) {
            EXPECT_EQ(error.kind(), kind) << line;
        }
        // A refused event leaves no trace in the state: the "cut" that came with the reason
        // "length" is not added.
        EXPECT_EQ(state.text, "") << line;
    }
    for (const std::string line : {"data: {not json", "data: 42", R"(data: "text")", "data: null"}) {
        Stream::StreamState state;
        EXPECT_THROW(Stream::handleEventLine(line, state), JsonDecodingError) << line;
    }
}

TEST_F(LocalTranslationStreamTest, ReportsEachGrowthAndReturnsTheWholeAnswer) {
    const StreamResult result =
        stream(LoopbackServer::eventStreamAnswer({delta("He"), delta("llo"), delta(""), "[DONE]"}));
    EXPECT_EQ(result.text, "Hello");
    // The handler receives the whole text so far, not the new piece, and is not called for the
    // empty delta.
    EXPECT_EQ(result.partials, (std::vector<std::string>{"He", "Hello"}));

    // An answer with no text at all is a success with an empty string, not an error.
    const StreamResult empty = stream(LoopbackServer::eventStreamAnswer({"[DONE]"}));
    EXPECT_EQ(empty.text, "");
    EXPECT_TRUE(empty.partials.empty());
}

// The third payload is malformed on purpose: reading it would throw, and the result would have no
// text.
TEST_F(LocalTranslationStreamTest, StopsReadingAtTheFinishReasonStop) {
    // Whatever follows the finished answer is never read.
    const StreamResult result =
        stream(LoopbackServer::eventStreamAnswer({delta("It is "), finish("stop", "ok"), "{not json", "[DONE]"}));
    EXPECT_EQ(result.text, "It is ok");
    EXPECT_EQ(result.partials.back(), "It is ok");
}

TEST_F(LocalTranslationStreamTest, EndsWithTheErrorOfTheStream) {
    EXPECT_EQ(stream(LoopbackServer::eventStreamAnswer({delta("cut"), finish("length", "off")})).error,
              Kind::truncated);
    EXPECT_EQ(stream(LoopbackServer::eventStreamAnswer({delta("x"), R"({"error":{"code":500}})"})).error,
              Kind::invalidEvent);
    EXPECT_TRUE(stream(LoopbackServer::eventStreamAnswer({delta("x"), "{oops"})).jsonError);

    // The connection closes without [DONE] or a finish reason. The handler has already seen "Half"
    // by then, so reported text does not prove that the answer will succeed.
    const StreamResult early = stream(LoopbackServer::eventStreamAnswer({delta("Hal"), delta("f")}));
    EXPECT_EQ(early.error, Kind::incomplete);
    EXPECT_EQ(early.partials, (std::vector<std::string>{"Hal", "Half"}));
}

TEST_F(LocalTranslationStreamTest, ErrorStatusCarriesTheFirst16KiBOfItsBody) {
    // 20000 bytes against a limit of 16384: all 12000 a's and the first 4384 b's remain. The two
    // letters show that the beginning is kept, not the end.
    const std::string body = std::string(12000, 'a') + std::string(8000, 'b');
    const StreamResult result = stream(json{{"status", 500}, {"pieces", {{{"text", body}}}}});
    ASSERT_EQ(result.error, Kind::http);
    EXPECT_EQ(lastError->statusCode(), 500);
    EXPECT_EQ(lastError->body(), body.substr(0, 16384));

    // A body below the limit is kept whole.
    const StreamResult small = stream(json{{"status", 400}, {"body", R"({"error":"too long"})"}});
    ASSERT_EQ(small.error, Kind::http);
    EXPECT_EQ(lastError->body(), R"({"error":"too long"})");
}

TEST_F(LocalTranslationStreamTest, CancellationCutsTheTransfer) {
    std::stop_source stop;
    // The second piece is scripted 20 seconds after the first, so when the handler requests the
    // stop the transfer is still open and waiting for data.
    const json answer = {{"headers", {{"Content-Type", "text/event-stream"}}},
                         {"pieces",
                          {{{"text", "data: " + delta("first") + "\n\n"}},
                           {{"text", "data: " + delta(" second") + "\n\ndata: [DONE]\n\n"}, {"delayMs", 20000}}}}};
    EXPECT_THROW(stream(answer, &stop), CancellationError);
}

TEST(LocalTranslationStreamThinkingTest, RemovesReasoningAndUnfinishedTags) {
    // An unclosed block removes everything up to the end. A "<" with no ">" after it also cuts off
    // the rest, because a partial text can end in the middle of a tag; this is why "1 < 2" becomes
    // "1 ". Other complete tags and outer blanks stay.
    const std::pair<const char*, const char*> cases[] = {
        {"A<think>plan\nmore</think>B", "AB"},
        {"A<THINK>x</Think>B<think>y</think>C", "ABC"},
        {"B<think>still thinking", "B"},
        {"Hello<th", "Hello"},
        {"1 < 2", "1 "},
        {"a <b> c", "a <b> c"},
        {"  spaced  ", "  spaced  "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Stream::stripThinking(text), expected) << text;
}

} // namespace
} // namespace norvale
