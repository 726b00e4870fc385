/*
 * Calls the runtime's translate directly, without a backend process, and checks answers that need
 * no working service: blank text, unknown engines, a missing key, refused polishing, result order
 * and the debug log, along with the reading of environment flags. Tests build a request, pass it
 * through the fixture's translate helper, which also compares the two result lists, and then look
 * at single fields. The runtime starts with its endpoints on a closed loopback port; the polish
 * test points them at a loopback server to see whether anything is sent. Variables set by one test
 * are cleared in the set-up of the next.
 */
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "common/DebugLogFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale {
namespace {

using testing::LoopbackServer;
using testing::providerConfig;

// Compared in full, so a change of wording in the runtime must be made here too.
constexpr const char* unrecognisedEngine = "无法识别这个翻译模型，请检查服务配置。";
constexpr const char* translationOnlyRefusal = "该服务只支持翻译，请选择 DeepSeek、本地模型或其他大模型服务进行润色。";

class TranslationHandlerTest : public testing::TranslateTest {
protected:
    BackendRequest requestFor(std::vector<std::string> engineIds) {
        BackendRequest request;
        request.engineIds = std::move(engineIds);
        return request;
    }

    TranslationResponse translate(const std::string& text, const BackendRequest& request,
                                  const std::string& mode = "input") {
        TranslationResponse response = runtime.translate(text, mode, request, false);
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(response.results.has_value() && response.engineResults.has_value());
        // Comparing the encoded form covers the fields that callers receive, entry by entry and in
        // order.
        Json written = encodeJsonValue(response);
        EXPECT_EQ(written["results"], written["engineResults"]);
        return response;
    }

    // GoogleTest builds a new fixture for each test, so endpoints changed in one test do not carry
    // over to another.
    SiliconFlowTranslationRuntime runtime = testing::loopbackOnlyRuntime();
};

TEST_F(TranslationHandlerTest, BlankTextAnswersAtOnceWithEmptyLists) {
    // The ideographic space U+3000 has to count as blank too. An engine is named on purpose: the
    // empty list shows that its usual unavailable result was not added.
    TranslationResponse response = translate(" \n\u3000\t", requestFor({"nothing-like-this"}));
    EXPECT_EQ(response.translatedText, "");
    EXPECT_EQ(response.statusText, "请输入要翻译的文本。");
    EXPECT_TRUE(response.results->empty());
}

TEST_F(TranslationHandlerTest, UnknownEngineGivesItsUnavailableResultAndTheFailedStatus) {
    TranslationResponse response = translate("Good morning, everyone.", requestFor({"nothing-like-this"}));
    ASSERT_EQ(response.results->size(), 1u);
    const TranslationEngineResponse& result = response.results->front();
    EXPECT_EQ(result.id, "nothing-like-this");
    EXPECT_EQ(result.name, "nothing-like-this");
    EXPECT_EQ(result.title, "nothing-like-this");
    EXPECT_EQ(result.text, unrecognisedEngine);
    EXPECT_EQ(result.statusText, unrecognisedEngine);
    EXPECT_EQ(result.translatedText, "");
    EXPECT_FALSE(result.isAvailable);
    EXPECT_EQ(response.statusText, "翻译失败。");
    EXPECT_EQ(response.translatedText, ""); // the first result's own translatedText
}

TEST_F(TranslationHandlerTest, SiliconFlowEngineWithoutKeyFailsWithoutAnyRequest) {
    TranslationResponse response = translate("Good morning, everyone.", requestFor({"qwen3-8b", "nothing-like-this"}));
    ASSERT_EQ(response.results->size(), 2u);
    const TranslationEngineResponse& result = response.results->front();
    EXPECT_EQ(result.id, "qwen3-8b");
    // A known engine has a display name of its own, whereas an unknown one repeats its id as the
    // name.
    EXPECT_EQ(result.name, "通义千问翻译");
    EXPECT_EQ(result.text, "未配置 SiliconFlow API Key。请设置环境变量 SILICONFLOW_API_KEY，或写入本机配置文件。");
    // Unlike an unknown engine, a missing key puts the message into translatedText as well, which
    // is why the main translation below is not empty.
    EXPECT_EQ(result.translatedText, result.text);
    EXPECT_FALSE(result.isAvailable);
    // All failed: the main translation is the first result's error description.
    EXPECT_EQ(response.translatedText, result.text);
    EXPECT_EQ(response.statusText, "翻译失败。");
}

TEST_F(TranslationHandlerTest, PolishOnTranslationOnlyServicesIsRefusedWithoutSending) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/", {{{"status", 200}, {"body", "{}"}}}));
    runtime.deeplFreeURL = runtime.deeplProURL = runtime.youdaoURL = server.url("/");
    // The Google address is set through the environment, unlike the two services above, whose
    // addresses are fields of the runtime.
    setenv("NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", server.url("/").c_str(), 1);
    BackendRequest request = requestFor({"my-deepl", "youdao-nmt", "official-google"});
    request.operation = "polish";
    // my-deepl is an id made up by the request; this config ties it to the deepl provider, so the
    // result is named "DeepL".
    request.providerConfigs = std::vector{providerConfig("my-deepl", "deepl")};
    // Credentials are filled in so that the refusal cannot be confused with a missing-key error.
    request.deeplApiKey = "deepl-key";
    request.appId = "youdao-app";
    request.appSecret = "youdao-secret";

    TranslationResponse response = translate("Please fix this sentense.", request);
    ASSERT_EQ(response.results->size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"my-deepl", "DeepL"}, {"youdao-nmt", "有道翻译"}, {"official-google", "Google 翻译"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TranslationEngineResponse& result = (*response.results)[i];
        EXPECT_EQ(result.id, expected[i].first);
        EXPECT_EQ(result.name, expected[i].second);
        EXPECT_EQ(result.text, translationOnlyRefusal);
        EXPECT_EQ(result.statusText, translationOnlyRefusal);
        EXPECT_EQ(result.translatedText, "");
        EXPECT_FALSE(result.isAvailable);
    }
    // The failure sentence follows the operation: it speaks of polishing here, not of translation.
    EXPECT_EQ(response.statusText, "润色失败。");
    EXPECT_EQ(response.translatedText, "");
    // The refusal texts alone would not show that nothing was sent; the server's empty request
    // list does.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TranslationHandlerTest, ResultsKeepTheRequestOrder) {
    // Known and unknown ids are mixed and not in alphabetical order: sorting would put alpha
    // first, and grouping the unknown ones would move qwen3-8b.
    TranslationResponse response =
        translate("Good morning, everyone.", requestFor({"zeta", "qwen3-8b", "alpha", "glm-4-9b", "beta"}));
    std::vector<std::string> ids;
    for (const auto& result : *response.results)
        ids.push_back(result.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zeta", "qwen3-8b", "alpha", "glm-4-9b", "beta"}));
}

TEST_F(TranslationHandlerTest, EnvironmentFlagAcceptsOnlyExactWordsInAnyCase) {
    // Case is ignored but spaces are not trimmed, so "oN" is on while " 1" and "1 " are off. Other
    // words, such as "enabled", count as off.
    const std::vector<std::pair<const char*, bool>> cases{
        {"1", true},   {"true", true}, {"TRUE", true}, {"Yes", true},      {"oN", true},
        {" 1", false}, {"1 ", false},  {"0", false},   {"enabled", false}, {"", false}};
    for (const auto& [value, enabled] : cases) {
        setenv("NORVALE_ENABLE_REASONING", value, 1);
        EXPECT_EQ(isEnvironmentFlagEnabled("NORVALE_ENABLE_REASONING"), enabled) << '"' << value << '"';
    }
    // An unset variable is a different case from the empty string in the list, and both mean off.
    unsetenv("NORVALE_ENABLE_REASONING");
    EXPECT_FALSE(isEnvironmentFlagEnabled("NORVALE_ENABLE_REASONING"));
}

TEST_F(TranslationHandlerTest, DebugLogCountsTheTextWithoutHoldingItOrAnyKey) {
    setenv("NORVALE_DEBUG", "1", 1);
    BackendRequest request = requestFor({"qwen3-8b", "nothing-like-this"});
    request.siliconflowApiKey = "sk-secret-value";
    request.sourceLanguage = "en";
    runtime.baseURL = "http://127.0.0.1:9/v1/chat/completions"; // nothing listens: the engine fails fast
    // 17 ASCII characters, spaces included, and two Chinese ones make the 19 expected below; a
    // count of UTF-8 bytes would give 23.
    translate("Secret plans for 北京", request, "clipboard");
    translate("bank", requestFor({"nothing-like-this"}));

    // The log is read back in the same process, so translate must have written its line out by the
    // time it returns.
    std::ifstream file(debugLogFilePath());
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string log = contents.str();
    // The expected text ends with the newline, so a field added after engine_count would make the
    // search fail.
    EXPECT_NE(log.find(" [dictionary-mode] command=translate mode=clipboard source_chars=19 lookup=false "
                       "engine_count=2\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" [dictionary-mode] command=translate mode=input source_chars=4 lookup=true engine_count=1\n"),
              std::string::npos)
        << log;
    // The search is case-sensitive, so the key in lower case needs a check of its own.
    EXPECT_EQ(log.find("Secret"), std::string::npos);
    EXPECT_EQ(log.find("sk-secret-value"), std::string::npos);
}

} // namespace
} // namespace norvale
