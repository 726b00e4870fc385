// The local engines' error texts and the reading of llama-server's error answers.
#include "backend/local/LocalRuntimeError.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Kind = LocalRuntimeError::Kind;

// Fixes how local failures are worded and how an HTTP error answer is sorted into a kind.
// makeServerHTTPError looks for the context size error type inside the body's error object and
// keeps its token counts; other bodies become invalidResponse with the status and body as detail.
// The counts are read leniently, by the same sort of conversions that the jsonIntegerValue test
// lists one by one.
TEST(LocalRuntimeErrorTest, DescribesEveryKindWithItsText) {
    EXPECT_STREQ(LocalRuntimeError::unavailable("x").what(), "本地模型不可用：x");
    EXPECT_STREQ(LocalRuntimeError::invalidResponse("empty response").what(), "本地模型响应异常：empty response");
    // The two counts do not appear in the text; they are read through promptTokens() and
    // context().
    EXPECT_STREQ(LocalRuntimeError::contextExceeded(3100, 2048).what(),
                 "文本超过本地模型可处理长度，请缩短文本或分段翻译。");
    EXPECT_STREQ(LocalRuntimeError::serverExited().what(), "本地模型服务已退出。");
    EXPECT_STREQ(LocalRuntimeError::timedOut().what(), "本地模型启动超时。");
    EXPECT_STREQ(LocalRuntimeError::outputTruncated().what(), "本地模型输出被截断，请缩短文本或切换在线翻译。");
    EXPECT_STREQ(LocalRuntimeError::promptLeak().what(), "本地模型输出了翻译任务说明，请重试或切换在线翻译。");
    EXPECT_STREQ(LocalRuntimeError::targetLanguageMismatch().what(), "翻译失败。");
}

TEST(LocalRuntimeErrorTest, ContextSizeErrorBecomesContextExceededWithItsCounts) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> promptTokens;
        std::optional<std::int64_t> context;
    };
    // The type alone decides the kind, and the counts are optional extras. Digits in a string are
    // accepted with spaces around them, 2048.9 is cut to 2048, and 1e300 does not fit 64 bits, so
    // that count is left empty while the other one is kept.
    const Case cases[] = {
        {R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":3100,"n_ctx":2048}})", 3100, 2048},
        {R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":"3100","n_ctx":" 2048 "}})", 3100, 2048},
        {R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":1,"n_ctx":2048.9}})", 1, 2048},
        {R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":1,"n_ctx":1e300}})", 1, std::nullopt},
        {R"({"error":{"type":"exceed_context_size_error"}})", std::nullopt, std::nullopt},
    };
    for (const Case& example : cases) {
        LocalRuntimeError error = makeServerHTTPError(400, example.body);
        EXPECT_EQ(error.kind(), Kind::contextExceeded) << example.body;
        EXPECT_EQ(error.promptTokens(), example.promptTokens) << example.body;
        EXPECT_EQ(error.context(), example.context) << example.body;
    }
}

TEST(LocalRuntimeErrorTest, OtherErrorAnswersNameStatusAndBody) {
    struct Case {
        long status;
        std::string body;
        std::string detail;
    };
    // An empty body still leaves the space after the status, and bytes that are not valid UTF-8
    // are replaced by <binary>. In the last row error is a string rather than an object, so it
    // does not count as a context size error although the words match.
    const Case cases[] = {
        {500, R"({"error":{"type":"server_error"}})", R"(HTTP 500 {"error":{"type":"server_error"}})"},
        {503, "", "HTTP 503 "},
        {400, "\xFF\xFE", "HTTP 400 <binary>"},
        {404, "[1,2]", "HTTP 404 [1,2]"},
        {400, R"({"error":"exceed_context_size_error"})", R"(HTTP 400 {"error":"exceed_context_size_error"})"},
    };
    for (const Case& example : cases) {
        LocalRuntimeError error = makeServerHTTPError(example.status, example.body);
        EXPECT_EQ(error.kind(), Kind::invalidResponse);
        EXPECT_EQ(error.detail(), example.detail);
    }
}

TEST(LocalRuntimeErrorTest, ReadsIntegersFromJSONValuesLeniently) {
    struct Case {
        Json value;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut toward zero, so -3.9 gives -3. Values outside the signed 64-bit range give
    // nothing instead of wrapping: 9223372036854775808 is one more than INT64_MAX, and 9.3e18 is
    // also above it, while -9223372036854775808.0 is exactly INT64_MIN and is kept. A string may
    // have outer spaces and one sign but no fraction. Booleans and null are not read as 1 or 0.
    const Case cases[] = {
        {Json(42), 42},
        {Json(-7), -7},
        {Json(INT64_MAX), INT64_MAX},
        {Json(std::uint64_t(9223372036854775808ull)), std::nullopt},
        {Json(-3.9), -3},
        {Json(9.3e18), std::nullopt},
        {Json(-9223372036854775808.0), INT64_MIN},
        {Json(" +12 "), 12},
        {Json("-12"), -12},
        {Json("+-12"), std::nullopt},
        {Json("1.5"), std::nullopt},
        {Json("99999999999999999999"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json(true), std::nullopt},
    };
    for (const Case& example : cases)
        EXPECT_EQ(jsonIntegerValue(example.value), example.expected) << example.value.dump();
}

} // namespace
} // namespace norvale
