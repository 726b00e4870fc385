// Offline translation and dictionary lookup against the stand-in server: chunks, retries, halving,
// output checks and the dictionary fallbacks.
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "tests/local/LocalFlowTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvale {
namespace {

using nlohmann::json;
using testing::englishSentences;

class LocalTranslationFlowTest : public testing::LocalFlowTest {
protected:
    // Failures come back inside the response instead of as exceptions, so tests read isAvailable
    // and statusText. The keyword rules travel in the prompt context; left empty, no replacement
    // is made.
    TranslationEngineResponse translate(const std::string& text, const std::string& keywordRules = "") {
        return LocalBasicTranslationRuntime::basic().translate(text, context(text, keywordRules));
    }
};

TEST_F(LocalTranslationFlowTest, EachLineIsOneRequestAndTheLineBreaksStay) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}});
    // The empty third line is the point here: four lines give only three requests, yet the double
    // line break must be back in the result.
    const std::string text = "first line\nsecond line\n\nthird line";
    TranslationEngineResponse result = translate(text);
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    EXPECT_EQ(result.translatedText, text);
    EXPECT_EQ(result.statusText, "已完成");
    auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(segmentOf(bodies[0]), "first line");
    EXPECT_EQ(segmentOf(bodies[1]), "second line");
    EXPECT_EQ(segmentOf(bodies[2]), "third line");
}

TEST_F(LocalTranslationFlowTest, CutOffAnswersAreTranslatedAgainInHalves) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_TRUNCATE_ABOVE", "250"}});
    const std::string text = englishSentences(700);
    // The checks below need a line well above 350 characters, so that its first piece is itself
    // still over the cut-off of 250.
    ASSERT_GT(text.size(), 600u);
    TranslationEngineResponse result = translate(text);
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    EXPECT_EQ(result.translatedText, text);

    // Bodies are in the order the requests were made, so the lengths trace the splitting: the
    // whole line first, then its first piece, then smaller ones.
    std::vector<std::size_t> lengths;
    for (const json& body : chatBodies())
        lengths.push_back(segmentOf(body).size());
    // The whole line, one piece of up to 350 and at least two parts of that piece make four. This
    // must stop the test, since the fixed indexes below rely on it.
    ASSERT_GE(lengths.size(), 4u);
    EXPECT_EQ(lengths[0], text.size()); // the whole line, cut off
    EXPECT_LE(lengths[1], 350u);        // halved to 350: still too long
    // Above 250 this piece is cut off too, which forces the second level of splitting.
    EXPECT_GT(lengths[1], 250u);
    for (std::size_t index = 2; index < lengths.size(); ++index)
        EXPECT_LE(lengths[index], 350u);
    EXPECT_LE(*std::min_element(lengths.begin(), lengths.end()), 180u); // a piece of the 180 split
}

TEST_F(LocalTranslationFlowTest, ContextOverflowAlsoHalves) {
    // Here the server refuses the request for its size instead of returning a cut-off answer. The
    // line of about 700 is over 400, while pieces of at most 350 fit, so one level of halving is
    // enough.
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_CONTEXT_ABOVE", "400"}});
    const std::string text = englishSentences(700);
    TranslationEngineResponse result = translate(text);
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    EXPECT_EQ(result.translatedText, text);
}

TEST_F(LocalTranslationFlowTest, AnswersCutOffAtEverySizeFailAsTruncated) {
    // With a threshold of 0 no piece is small enough to pass, so the halving has to end in an
    // error instead of going on for ever.
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_TRUNCATE_ABOVE", "0"}});
    TranslationEngineResponse result = translate(englishSentences(400));
    EXPECT_FALSE(result.isAvailable);
    EXPECT_EQ(result.statusText, "本地模型输出被截断，请缩短文本或切换在线翻译。");
    // A failed response carries the message in all three text fields, so a caller that shows any
    // one of them shows the reason.
    EXPECT_EQ(result.text, result.statusText);
    EXPECT_EQ(result.translatedText, result.statusText);
}

TEST_F(LocalTranslationFlowTest, OneLeakIsRetriedWithAStricterPrompt) {
    // One leaked answer, then the echo: the second request has to succeed for the text to come
    // through.
    behave({{"STAND_IN_LLAMA_ECHO", "1"}, {"STAND_IN_LLAMA_LEAK_FIRST", "1"}});
    TranslationEngineResponse result = translate("hello world");
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    EXPECT_EQ(result.translatedText, "hello world");
    auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Sending the same prompt twice would not pass; the first message has to change between the
    // attempts.
    EXPECT_NE(bodies[0]["messages"][0]["content"], bodies[1]["messages"][0]["content"]);
}

TEST_F(LocalTranslationFlowTest, LeakingRetryFailsWithTheLeakText) {
    // The 100 leaks outlast any retry made here, so the two requests counted below show that the
    // runtime gives up after one retry.
    behave({{"STAND_IN_LLAMA_LEAK_FIRST", "100"}});
    TranslationEngineResponse result = translate("hello world");
    EXPECT_FALSE(result.isAvailable);
    EXPECT_EQ(result.statusText, "本地模型输出了翻译任务说明，请重试或切换在线翻译。");
    EXPECT_EQ(chatBodies().size(), 2u);
}

TEST_F(LocalTranslationFlowTest, JapaneseAnswerForAChineseTargetFails) {
    behave({{"STAND_IN_LLAMA_ANSWER_JAPANESE", "1"}});
    TranslationEngineResponse result = translate("Saved");
    EXPECT_FALSE(result.isAvailable);
    // An answer in the wrong language ends with the general failure text, unlike a leak, which has
    // its own message.
    EXPECT_EQ(result.statusText, "翻译失败。");
    EXPECT_EQ(chatBodies().size(), 2u); // one retry
}

TEST_F(LocalTranslationFlowTest, BlankAnswerFailsAtOnceWithoutRetry) {
    // The answer is only white space, which counts as empty once parsed.
    behave({{"STAND_IN_LLAMA_ANSWER", " \n "}});
    TranslationEngineResponse result = translate("hello");
    EXPECT_EQ(result.statusText, "本地模型响应异常：empty parsed output");
    // A leak or a wrong language costs two requests; a blank answer ends after the first.
    EXPECT_EQ(chatBodies().size(), 1u);
}

TEST_F(LocalTranslationFlowTest, KeywordRulesApplyToTheTranslationAndMayEmptyIt) {
    behave({{"STAND_IN_LLAMA_ECHO", "1"}});
    // The echo returns the source as it is, so the replaced term can only come from the rules.
    TranslationEngineResponse replaced = translate("open the AI panel", "AI => 人工智能");
    EXPECT_EQ(replaced.translatedText, "open the 人工智能 panel");
    // A rule with nothing after the arrow deletes its term. The text "gone" becomes empty, the
    // second rule matches nothing, and an empty result is reported as a failure rather than as a
    // finished translation.
    TranslationEngineResponse emptied = translate("gone", "gone =>\nx => y");
    EXPECT_FALSE(emptied.isAvailable);
    EXPECT_EQ(emptied.statusText, "本地模型响应异常：empty translation");
}

TEST_F(LocalTranslationFlowTest, ChineseChunksJoinWithoutTheSourceSpace) {
    EXPECT_EQ(effectiveChunkJoiner("你好", "世界", " "), "");
    EXPECT_EQ(effectiveChunkJoiner("你好", "world", " "), " ");
    // With no previous text there is no Chinese character on the left to judge by, so the space
    // stays.
    EXPECT_EQ(effectiveChunkJoiner("", "世界", " "), " ");
    // Only the space is dropped between Chinese pieces; a line break is part of the layout and is
    // kept.
    EXPECT_EQ(effectiveChunkJoiner("你好", "世界", "\n"), "\n");
}

TEST_F(LocalTranslationFlowTest, DictionaryLookupTakesTheLearnerSensesInOneRequest) {
    TranslationEngineResponse result = LocalBasicTranslationRuntime::basic().dictionaryResponse("bank");
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    EXPECT_EQ(result.resultKind, "dictionary");
    ASSERT_TRUE(result.dictionaryEntries);
    EXPECT_EQ(result.dictionaryEntries->size(), 3u);
    EXPECT_TRUE(result.text.starts_with("bank\n")) << result.text;
    auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The budget of 520 tokens marks the learner request; the fallback requests use other budgets.
    EXPECT_EQ(bodies[0]["max_tokens"], 520);
    EXPECT_FALSE(bodies[0].contains("response_format"));
    EXPECT_EQ(bodies[0]["messages"][1]["content"],
              "Dictionary lookup term:\nbank\n\nGive the broad common senses without assuming a sentence context.");
}

TEST_F(LocalTranslationFlowTest, DictionaryFallsBackWhenTheLearnerGivesOneSense) {
    // A single sense is too few, so the lookup goes on to the fallback. This runs on the advanced
    // tier; the next test takes the same path on the basic one.
    behave({{"STAND_IN_LLAMA_LEARNER_SENSES", "1"}});
    TranslationEngineResponse result = LocalBasicTranslationRuntime::advanced().dictionaryResponse("bank");
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    ASSERT_TRUE(result.dictionaryEntries);
    EXPECT_EQ(result.dictionaryEntries->size(), 3u);
    std::vector<int> budgets;
    for (const json& body : chatBodies())
        budgets.push_back(body["max_tokens"]);
    // The order tells the path: the learner request, then the fallback's meanings with 140, then
    // its English with 240.
    EXPECT_EQ(budgets, (std::vector<int>{520, 140, 240}));
}

TEST_F(LocalTranslationFlowTest, DictionaryKeepsTheLearnerSenseWhenTheFallbackFindsNoMeaning) {
    behave({{"STAND_IN_LLAMA_LEARNER_SENSES", "1"}, {"STAND_IN_LLAMA_FALLBACK_MEANINGS", "no idea"}});
    TranslationEngineResponse result = LocalBasicTranslationRuntime::basic().dictionaryResponse("bank");
    ASSERT_TRUE(result.isAvailable) << result.statusText;
    // The one learner sense is better than nothing, so a fallback without a usable meaning must
    // not discard it or turn the lookup into a failure.
    EXPECT_EQ(result.dictionaryEntries->size(), 1u);
    EXPECT_EQ(chatBodies().size(), 2u); // no English request without meanings
}

TEST_F(LocalTranslationFlowTest, TwoWordsAreNotLookedUpAndStartNoServer) {
    TranslationEngineResponse result = LocalBasicTranslationRuntime::basic().dictionaryResponse("river bank");
    EXPECT_FALSE(result.isAvailable);
    EXPECT_EQ(result.statusText, "本地模型响应异常：not a dictionary term");
    EXPECT_FALSE(result.resultKind);
    // The log holds neither a start nor a request, so the term is refused before the runtime
    // touches the server.
    EXPECT_TRUE(sandbox_.logRecords().empty());
}

TEST_F(LocalTranslationFlowTest, StreamedLookupReportsItsStatusOnceFirst) {
    std::vector<std::string> statuses;
    TranslationEngineResponse result =
        LocalBasicTranslationRuntime::basic().streamDictionaryResponse("bank", [&](const std::string& status) {
            // This has to be checked inside the callback: once the call returns, the server has
            // started and the log is no longer empty.
            EXPECT_TRUE(sandbox_.logRecords("start").empty()); // before any request
            statuses.push_back(status);
        });
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(statuses, (std::vector<std::string>{"正在查词"}));
}

} // namespace
} // namespace norvale
