// The engines' error texts: fixed sentences, status and body formatting, the 180-character cut.
#include "backend/engines/EngineRuntimeError.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Pins the exact user-facing sentence of the engine errors, mostly by building an error through
// its factory and comparing the description. Server bodies pass through two separate steps:
// bodyText replaces bytes that are not UTF-8, and the description shows a limited number of
// characters while the error keeps the full body. The last test covers officialErrorMessage, which
// works on top of those descriptions and swaps in its own sentence for one case. A changed wording
// must be changed here too.
std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index)
        text += piece;
    return text;
}

TEST(EngineRuntimeError, DescribesEveryCaseWithItsSentence) {
    struct Case {
        EngineRuntimeError error;
        std::string description;
    };
    // The official errors leave out the text they are given: neither "quota exhausted" nor "secret
    // body" may appear. server() has the SiliconFlow name built in, while providerServer() takes
    // the name as an argument. Youdao code 411 has its own sentence; 0 and 202 use the general one
    // with the code appended.
    const Case cases[] = {
        {EngineRuntimeError::officialError("quota exhausted"), "官方在线翻译暂不可用，请稍后再试。"},
        {EngineRuntimeError::officialServer(502, "secret body"), "官方在线翻译暂不可用：HTTP 502"},
        {EngineRuntimeError::server(500, ""), "SiliconFlow 返回异常：HTTP 500 "},
        {EngineRuntimeError::providerServer("DeepL", 403, "Forbidden"), "DeepL 返回异常：HTTP 403 Forbidden"},
        {EngineRuntimeError::youdaoHTTP(503), "有道翻译返回异常：HTTP 503"},
        {EngineRuntimeError::youdaoError("411"), "有道请求频率受限，请稍后重试。"},
        {EngineRuntimeError::youdaoError("0"), "有道翻译返回异常：错误码 0"},
        {EngineRuntimeError::youdaoError("202"), "有道翻译返回异常：错误码 202"},
        {EngineRuntimeError::invalidResponse("empty response"), "翻译响应格式异常：empty response"},
        {EngineRuntimeError::missingAPIKey(),
         "未配置 SiliconFlow API Key。请设置环境变量 SILICONFLOW_API_KEY，或写入本机配置文件。"},
        {EngineRuntimeError::missingDeepLAPIKey(), "未配置 DeepL API Key。"},
        {EngineRuntimeError::missingOpenAPIKey(), "未配置 OpenAI API 兼容服务的 API Key。"},
        {EngineRuntimeError::missingClaudeAPIKey(), "未配置 Claude API Key。"},
        {EngineRuntimeError::missingOpenRouterAPIKey(), "未配置 OpenRouter API Key。"},
        {EngineRuntimeError::missingYoudaoCredentials(),
         "未配置有道应用 ID 或应用密钥。请设置 YOUDAO_APP_KEY 和 YOUDAO_APP_SECRET，或写入本机配置文件。"},
        {EngineRuntimeError::officialRateLimited(), "使用较频繁，额度会自动恢复，请稍后再试。"},
        {EngineRuntimeError::invalidURL(), "SiliconFlow API 地址无效。"},
    };
    for (const auto& [error, description] : cases) {
        // Both accessors must agree, because code that catches std::exception sees just what().
        EXPECT_EQ(error.errorDescription(), description);
        EXPECT_STREQ(error.what(), description.c_str());
    }
}

TEST(EngineRuntimeError, ShowsAtMost180CharactersOfAServerBody) {
    // Each of these characters takes three bytes in UTF-8, so the text has 540 bytes but 180
    // characters and must be shown whole. A limit counted in bytes would fail here.
    std::string exact = repeated("字", 180);
    EXPECT_EQ(EngineRuntimeError::server(500, exact).errorDescription(), "SiliconFlow 返回异常：HTTP 500 " + exact);
    // The 181st character is dropped, with no ellipsis or other sign of the cut.
    EXPECT_EQ(EngineRuntimeError::server(500, exact + "x").errorDescription(),
              "SiliconFlow 返回异常：HTTP 500 " + exact);
    EXPECT_EQ(EngineRuntimeError::providerServer("OpenRouter", 429, repeated("a", 500)).errorDescription(),
              "OpenRouter 返回异常：HTTP 429 " + repeated("a", 180));
    // A character built of several scalars (e + combining acute, a flag) counts once and is never split.
    std::string composed = repeated("e\xCC\x81", 179) + "🇨🇳" + "tail";
    // 179 accented letters and one flag make exactly 180 characters, so the flag stays and "tail"
    // goes. Counting scalars would stop much earlier, as each of these characters has two.
    EXPECT_EQ(EngineRuntimeError::server(400, composed).errorDescription(),
              "SiliconFlow 返回异常：HTTP 400 " + repeated("e\xCC\x81", 179) + "🇨🇳");
    // The cut applies to the description alone.
    EXPECT_EQ(EngineRuntimeError::server(400, composed).body(), composed);
}

TEST(EngineRuntimeError, ABodyThatIsNotUTF8IsCarriedAsBinary) {
    // One invalid byte is enough to replace the whole text; the readable part after it is not
    // kept.
    EXPECT_EQ(EngineRuntimeError::bodyText("\xff\xfe{}"), "<binary>");
    EXPECT_EQ(EngineRuntimeError::bodyText("{\"error\":\"bad key\"}"), "{\"error\":\"bad key\"}");
    EXPECT_EQ(EngineRuntimeError::bodyText(""), "");
}

} // namespace
} // namespace norvale

namespace norvale {
namespace {

// The replacement needs both the official error and status 413. The same status from another
// service, or another official status, keeps its usual description.
TEST(OfficialErrorMessage, ReplacesOnlyTheTooLongAnswer) {
    EXPECT_EQ(officialErrorMessage(EngineRuntimeError::officialServer(413, "")),
              "单次最多翻译 5,000 字符，请缩短后重试。");
    EXPECT_EQ(officialErrorMessage(EngineRuntimeError::officialServer(500, "")), "官方在线翻译暂不可用：HTTP 500");
    EXPECT_EQ(officialErrorMessage(EngineRuntimeError::server(413, "x")), "SiliconFlow 返回异常：HTTP 413 x");
    // An exception that is not an engine error gives its own message.
    EXPECT_EQ(officialErrorMessage(std::runtime_error("The request timed out.")), "The request timed out.");
}

} // namespace
} // namespace norvale
