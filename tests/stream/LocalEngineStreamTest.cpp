// "translate_stream" with a local engine, as the host app runs it, against the stand-in llama-server.
#include "backend/BackendReplies.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

class LocalEngineStreamTest : public testing::TranslateTest {
protected:
    static BackendRequest localRequest(const std::string& text) {
        BackendRequest request;
        request.sourceText = text;
        request.sourceLanguage = "en";
        request.targetLanguage = "zh-Hans";
        request.mode = "screenshot"; // plain lines, not a structured list
        request.engineIds = std::vector<std::string>{"local-basic"};
        return request;
    }

    // Runs the command in the sandbox with the stand-in answering every segment with itself.
    std::vector<TranslationStreamEvent> run(const BackendRequest& request) {
        auto environment = processEnvironment();
        // Laid over the copied process environment, so the sandbox's value wins where a name
        // exists in both.
        for (const auto& [name, value] : sandbox.environment())
            environment[name] = value;
        environment["STAND_IN_LLAMA_ECHO"] = "1";
        return testing::runTranslateStream(request, environment);
    }

    testing::LocalServerSandbox sandbox;
};

TEST_F(LocalEngineStreamTest, ThreeLinesStreamLineByLineThenTheResultAndDone) {
    const std::string text = "first line\nsecond line\nthird line";
    const auto events = run(localRequest(text));
    // The shortest valid run is start, one delta, result and done; the indexing below relies on
    // it.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().type, "start");
    EXPECT_EQ(events.front().id, "local-basic");
    EXPECT_EQ(events.front().statusText, "正在分段翻译");
    std::string joined;
    int lineBreaks = 0;
    // Skips the start and stops before the last two events. Writing index + 2 avoids subtracting
    // from an unsigned size.
    for (std::size_t index = 1; index + 2 < events.size(); ++index) {
        ASSERT_EQ(events[index].type, "delta") << index;
        EXPECT_EQ(events[index].statusText, "正在生成");
        joined += events[index].delta.value_or("");
        // A break has to arrive as a delta of its own: three lines give two. One buried in a
        // longer piece would still join correctly but not be counted.
        lineBreaks += events[index].delta == "\n";
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(lineBreaks, 2);
    const auto& result = events[events.size() - 2];
    ASSERT_EQ(result.type, "result");
    EXPECT_TRUE(result.result->isAvailable);
    EXPECT_EQ(result.result->translatedText, text);
    EXPECT_EQ(events.back().type, "done");
    EXPECT_EQ(events.back().response->translatedText, text);
}

TEST_F(LocalEngineStreamTest, RewritingIsRefusedWithOnlyAResult) {
    BackendRequest request = localRequest("Fix this sentence please");
    request.mode = "input"; // a writing mode: polish applies
    request.operation = "polish";
    request.rewriteLevel = "rewrite";
    const auto events = run(request);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "result");
    EXPECT_FALSE(events[0].result->isAvailable);
    EXPECT_EQ(events[0].statusText, "重写需要更强模型，请切换 DeepSeek V4 或其他在线大模型服务。");
    EXPECT_EQ(events[1].type, "done");
    // The refusal comes before any server launch, so a rewrite request costs no model start.
    EXPECT_TRUE(sandbox.logRecords("start").empty());
}

} // namespace
} // namespace norvale
