// Streamed offline translation against the stand-in server: deltas as the answer grows, separators
// between chunks, the held retry status, halving, and the same output however the stream is cut.
#include "backend/local/ChunkDeltaLevel.h"
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "tests/local/LocalFlowTest.h"

#include <gtest/gtest.h>

#include <chrono>

namespace norvale {
namespace {

using Clock = std::chrono::steady_clock;
using testing::englishSentences;

constexpr const char* retryStatus = "正在重新翻译：🤔 这版译文看起来不太好，我再来一次。";

// One callback report: "status", "retry" or "delta", its text and when it came.
struct Report {
    std::string kind;
    std::string text;
    Clock::time_point at;

    bool operator==(const Report& other) const { return kind == other.kind && text == other.text; }
};

class LocalStreamingTranslationTest : public testing::LocalFlowTest {
protected:
    // Streams `text` through the basic tier; every callback is recorded in `reports`.
    std::string stream(const std::string& text) { return stream(text, context(text)); }

    std::string stream(const std::string& text, const TranslationPromptContext& promptContext) {
        auto record = [this](const char* kind) {
            return [this, kind](const std::string& value) { reports.push_back({kind, value, Clock::now()}); };
        };
        return LocalBasicTranslationRuntime::basic().streamTranslateText(text, promptContext, record("status"),
                                                                         record("retry"), record("delta"));
    }

    std::vector<std::string> deltas() const {
        std::vector<std::string> pieces;
        for (const Report& report : reports)
            if (report.kind == "delta")
                pieces.push_back(report.text);
        return pieces;
    }

    std::string joinedDeltas() const {
        std::string joined;
        for (const std::string& piece : deltas())
            joined += piece;
        return joined;
    }

    std::vector<Report> reports;
};

// A level after a previous piece, sending to `sender` at the top or through `enclosing`.
ChunkDeltaLevel followingLevel(std::string previousText, std::string joiner, const ChunkDeltaLevel::Sender* sender,
                               ChunkDeltaLevel* enclosing = nullptr) {
    ChunkDeltaLevel level;
    level.pending = true;
    level.previousText = std::move(previousText);
    level.joiner = std::move(joiner);
    level.sendDelta = sender;
    level.enclosing = enclosing;
    return level;
}

TEST(ChunkDeltaLevelTest, SeparatorsGoOutOnceBeforeAChunksFirstText) {
    std::vector<std::string> sent;
    const ChunkDeltaLevel::Sender sender = [&sent](const std::string& piece) { sent.push_back(piece); };

    // A second line, halved: its first piece brings the line break, its second piece the space.
    ChunkDeltaLevel line = followingLevel("line one", "\n", &sender);
    ChunkDeltaLevel firstPiece;
    firstPiece.enclosing = &line;
    emitJoinedDelta(firstPiece, "");
    EXPECT_TRUE(sent.empty()); // nothing to show, no separator yet
    emitJoinedDelta(firstPiece, "abc");
    emitJoinedDelta(firstPiece, "d");
    ChunkDeltaLevel secondPiece = followingLevel("abcd", " ", nullptr, &line);
    emitJoinedDelta(secondPiece, "efg");
    EXPECT_EQ(sent, (std::vector<std::string>{"\n", "abc", "d", " ", "efg"}));

    // Between two Chinese pieces the source space is dropped; before English it stays.
    for (const auto& [next, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"世界", {"世界"}}, {"world", {" ", "world"}}}) {
        sent.clear();
        ChunkDeltaLevel level = followingLevel("你好", " ", &sender);
        emitJoinedDelta(level, next);
        EXPECT_EQ(sent, expected) << next;
    }
}

TEST_F(LocalStreamingTranslationTest, ThreeLinesStreamTheirTextWithOneLineBreakBeforeEachNewLine) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}});
    const std::string text = "first line\nsecond line\nthird line";
    EXPECT_EQ(stream(text), text);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (Report{"status", "正在分段翻译", {}}));
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.kind != "delta"; }), 1);
    EXPECT_EQ(joinedDeltas(), text);
    const std::vector<std::string> pieces = deltas();
    EXPECT_GT(pieces.size(), 6u); // each line arrives in several pieces as the answer grows
    std::vector<std::size_t> breaks;
    for (std::size_t index = 0; index < pieces.size(); ++index)
        if (pieces[index].find('\n') != std::string::npos)
            breaks.push_back(index);
    ASSERT_EQ(breaks.size(), 2u);
    for (std::size_t index : breaks) {
        EXPECT_EQ(pieces[index], "\n");
        ASSERT_LT(index + 1, pieces.size());
    }
    EXPECT_EQ(pieces[breaks[0] + 1].front(), 's');
    EXPECT_EQ(pieces[breaks[1] + 1].front(), 't');
    EXPECT_EQ(chatBodies().size(), 3u);
    EXPECT_TRUE(chatBodies().front()["stream"].get<bool>());
}

TEST_F(LocalStreamingTranslationTest, PolishOfSeveralLinesReportsThePolishStatus) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}});
    const std::string text = "fix this line\nand this one";
    BackendRequest request;
    request.operation = "polish";
    const TranslationPromptContext polish = makeTranslationPromptContext(text, "input", request);
    ASSERT_TRUE(polish.isPolish());
    EXPECT_EQ(stream(text, polish), text);
    EXPECT_EQ(reports.front(), (Report{"status", "正在分段润色", {}}));
    EXPECT_EQ(joinedDeltas(), text);
}

TEST_F(LocalStreamingTranslationTest, AGlossaryTermIsOneDeltaWithoutAChatRequest) {
    const std::string text = "AI";
    EXPECT_EQ(stream(text, context(text, "AI => 人工智能")), "人工智能");
    EXPECT_EQ(reports, (std::vector<Report>{{"status", "正在生成", {}}, {"delta", "人工智能", {}}}));
    EXPECT_TRUE(chatBodies().empty());
    EXPECT_EQ(sandbox_.logRecords("start").size(), 1u); // the server was made to answer first
}

TEST_F(LocalStreamingTranslationTest, AStreamSplitEveryThreeBytesWithCRLFGivesTheSameOutput) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}});
    const std::string text = "第一行 with ümlauts\nsecond line\nthird line";
    const std::string whole = stream(text);
    const std::vector<Report> wholeReports = reports;

    sandbox_.stopServers(); // the next server starts with the cutting behaviour
    reports.clear();
    behave({{"STAND_IN_LLAMA_SSE_PIECE_BYTES", "3"}, {"STAND_IN_LLAMA_CRLF", "1"}});
    EXPECT_EQ(stream(text), whole);
    EXPECT_EQ(reports, wholeReports);
    EXPECT_EQ(joinedDeltas(), text);
    EXPECT_EQ(sandbox_.logRecords("start").size(), 2u);
}

TEST_F(LocalStreamingTranslationTest, ALeakShowsTheRetryStatusAndHoldsTheRetriedTextBackForTheFloor) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_LEAK_FIRST", "1"}});
    const std::string text = "hello there";
    EXPECT_EQ(stream(text), text);
    std::vector<std::string> kinds;
    for (const Report& report : reports)
        kinds.push_back(report.kind);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (Report{"status", "正在生成", {}}));
    const auto retry = std::find(reports.begin(), reports.end(), Report{"retry", retryStatus, {}});
    ASSERT_NE(retry, reports.end());
    // The retried chunk follows as one delta, no sooner than the floor after the retry status.
    ASSERT_EQ(retry + 2, reports.end());
    EXPECT_EQ(reports.back(), (Report{"delta", text, {}}));
    EXPECT_GE(reports.back().at - retry->at, LocalBasicTranslationRuntime::retryStatusFloor);
    const auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0]["messages"][0]["content"], bodies[1]["messages"][0]["content"]); // the stricter prompt
}

TEST_F(LocalStreamingTranslationTest, ASecondLeakFailsAfterOneRetry) {
    behave({{"STAND_IN_LLAMA_LEAK_FIRST", "2"}});
    try {
        stream("hello there");
        ADD_FAILURE() << "no error";
    } catch (const LocalRuntimeError& error) {
        EXPECT_EQ(error.kind(), LocalRuntimeError::Kind::promptLeak);
    }
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{"retry", retryStatus, {}}), 1);
    EXPECT_EQ(reports.back().kind, "retry"); // the retried answer leaked before any of it went out
    EXPECT_EQ(chatBodies().size(), 2u);
}

TEST_F(LocalStreamingTranslationTest, AnOverflowingLineIsStreamedAgainInHalvesJoinedBySpaces) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_CONTEXT_ABOVE", "400"}});
    const std::string text = englishSentences(700);
    EXPECT_EQ(stream(text), text);
    EXPECT_EQ(joinedDeltas(), text); // the refused request sent nothing; the halves bring their space
    EXPECT_GE(chatBodies().size(), 3u);
}

TEST_F(LocalStreamingTranslationTest, ACutOffAnswerKeepsItsDeltasAndTheHalvesFollow) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_TRUNCATE_ABOVE", "400"}});
    const std::string text = englishSentences(700);
    EXPECT_EQ(stream(text), text);
    // The cut-off attempt streamed the whole line before its finish reason; the halves stream it again.
    EXPECT_EQ(joinedDeltas(), text + text);
}

} // namespace
} // namespace norvale
