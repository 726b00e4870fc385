// The embedded engine's clean-up of model answers.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Feeds model answers through cleanOutput row by row, calls repairChineseOutput directly for the
// white space and punctuation rules, and compares the message of each error factory. No server is
// started, as the functions under test are static.
struct CleanupCase {
    const char* input;
    const char* expected;
};

TEST(EmbeddedOutputCleanupTest, CleansAnswersAsTheTableSays) {
    // Several rows pin down order and limits. A label goes only from the very start: the ones
    // behind a quote or a line break stay. In "中 文 字" the first space goes and the second stays,
    // as 文 is already used up by the first pair. In "中文.." only the first dot follows a Han
    // character, so the second stays as it is.
    const CleanupCase cases[] = {
        {"<think>ok</think>Translation: “你好”", "你好"},
        {"<THINK>a\nb</Think>你好", "你好"},
        {"你好,世界", "你好，世界"},
        {"你好 , 世界", "你好，世界"},
        {"Hello, world", "Hello, world"},
        {"价格: 10", "价格：10"},
        {"结束.", "结束。"},
        {"好!", "好！"},
        {"吗?", "吗？"},
        {"等等...", "等等……"},
        {"等等…", "等等……"},
        {"等等……", "等等……"},
        {"中文..", "中文。."},
        {"中 文", "中文"},
        {"中 文 字", "中文 字"},
        {"第一行\n第二行", "第一行第二行"},
        {"Hello\nWorld", "Hello World"},
        {"用户的 7 件事我做了", "用户的我做了 7 件事"},
        {"7 件我做了", "我做了 7 件"},
        {"脑部很累", "大脑很累"},
        {"我专注不集中", "我注意力不集中"},
        {"有点不专注", "有点注意力不集中"},
        {"那个让我崩溃的东西", "到底是什么击垮了我"},
        {"击垮我的东西", "击垮我的问题"},
        {"打开应用程序", "打开应用"},
        {"用户反", "用户反馈"},
        {"用户反馈", "用户反馈"},
        {"Result : ok", "ok"},
        {"\"Result: ok\"", "Result: ok"},
        {"<think>a</think>\nResult: 你好", "Result: 你好"},
        {"译文：你好", "你好"},
        {"中文:你好", "你好"},
        {"  \"'“”‘’ \n ", ""},
        {"", ""},
        {"\t“你好”\t", "你好"},
    };
    for (const CleanupCase& testCase : cases)
        EXPECT_EQ(EmbeddedLLMTranslationEngine::cleanOutput(testCase.input), testCase.expected)
            << "input: " << testCase.input;
}

TEST(EmbeddedOutputCleanupTest, RepairLeavesLineBreaksAndRunsOfSpacesNowhere) {
    // The inner run of space, tab and line breaks becomes one space, and the outer white space
    // goes.
    EXPECT_EQ(EmbeddedLLMTranslationEngine::repairChineseOutput("  a \t\n\n b  "), "a b");
    // Only the space before a mark goes with it; one after a full-width mark stays, since the mark
    // is not a Han character.
    EXPECT_EQ(EmbeddedLLMTranslationEngine::repairChineseOutput("第一 , 第二 : 三 ! 四 ?"), "第一，第二：三！ 四？");
}

TEST(EmbeddedOutputCleanupTest, DescribesEachErrorInEnglish) {
    using Error = EmbeddedLLMTranslationEngine::EmbeddedLLMError;
    // Compares the characters, where EXPECT_EQ would compare pointers. The temporary error lives
    // until the end of the statement, so the pointer from what() is still valid.
    EXPECT_STREQ(Error::unavailable("server port missing").what(),
                 "Embedded translator unavailable: server port missing");
    EXPECT_STREQ(Error::invalidResponse("missing HTTP response").what(),
                 "Invalid embedded translator response: missing HTTP response");
    EXPECT_STREQ(Error::serverExited().what(), "Embedded translator exited");
    EXPECT_STREQ(Error::timedOut().what(), "Embedded translator timed out");
    EXPECT_STREQ(Error::contextExceeded().what(), "Embedded translator context exceeded");
    EXPECT_STREQ(Error::outputTruncated().what(), "Embedded translator output truncated");
    EXPECT_STREQ(Error::promptLeak().what(), "Embedded translator returned prompt text");
}

} // namespace
} // namespace norvale
