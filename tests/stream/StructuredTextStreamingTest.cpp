// "translate_stream" of a structured multi-line text: one "start" per engine, one "delta" per
// translated line, the results, then "done"; an engine that fails on a line is not asked again.
#include "tests/stream/StreamTestSupport.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using namespace norvale::testing;

// A whole (not streamed) chat answer carrying one translation.
json chatAnswer(const std::string& translation) {
    return {{"status", 200},
            {"body", json{{"choices", json::array({{{"message", {{"content", modelAnswer(translation)}}}}})}}.dump()}};
}

class StructuredTextStreamingTest : public TranslateStreamTest {
protected:
    // Streams a three-item list in mode "selection" through one engine whose service gives `answers`
    // in turn, one request per line; `requestCount` is how many requests reached the service.
    std::vector<TranslationStreamEvent> streamList(const std::vector<json>& answers, std::size_t& requestCount) {
        LoopbackServer server(json{{"routes", {postRoute("/v1/chat/completions", answers)}}});
        BackendRequest request = englishToChinese("- apple\n- pear\n- plum");
        addOpenAIEngine(request, "list-engine", server.url("/v1"));
        auto events = run(request, "selection");
        requestCount = server.requests().size();
        return events;
    }
};

TEST_F(StructuredTextStreamingTest, ListStreamsOneDeltaPerLineThenTheResultAndDone) {
    std::size_t requestCount = 0;
    const auto events = streamList({chatAnswer("苹果"), chatAnswer("梨"), chatAnswer("李子")}, requestCount);

    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, "start");
    EXPECT_EQ(events[0].id, "list-engine");
    EXPECT_EQ(events[0].statusText, "正在翻译");
    const std::vector<std::string> lines{"- 苹果", "\n- 梨", "\n- 李子"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(events[1 + i].type, "delta");
        EXPECT_EQ(events[1 + i].delta, lines[i]);
        EXPECT_EQ(events[1 + i].statusText, "正在翻译");
    }
    ASSERT_EQ(events[4].type, "result");
    EXPECT_TRUE(events[4].result->isAvailable);
    EXPECT_EQ(events[4].result->translatedText, "- 苹果\n- 梨\n- 李子");
    EXPECT_EQ(events[4].statusText, "已完成");
    EXPECT_EQ(events[5].type, "done");
    EXPECT_EQ(events[5].statusText, "已完成 1 个翻译结果。");
    EXPECT_EQ(events[5].response->translatedText, "- 苹果\n- 梨\n- 李子");
    EXPECT_EQ(requestCount, 3u);
}

TEST_F(StructuredTextStreamingTest, EngineFailingOnTheSecondLineIsNotAskedAgainAndEndsUnavailable) {
    std::size_t requestCount = 0;
    const auto events =
        streamList({chatAnswer("苹果"), {{"status", 500}, {"body", "down"}}, chatAnswer("李子")}, requestCount);

    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, "start");
    EXPECT_EQ(events[1].type, "delta");
    EXPECT_EQ(events[1].delta, "- 苹果");
    ASSERT_EQ(events[2].type, "result");
    EXPECT_FALSE(events[2].result->isAvailable);
    EXPECT_EQ(events[2].result->translatedText, "");
    EXPECT_EQ(events[2].statusText, "OpenAI API 兼容 返回异常：HTTP 500 down");
    EXPECT_EQ(events[3].type, "done");
    EXPECT_EQ(events[3].statusText, "翻译失败。");
    EXPECT_EQ(events[3].response->translatedText, "");
    EXPECT_EQ(requestCount, 2u);
}

} // namespace
} // namespace norvale
