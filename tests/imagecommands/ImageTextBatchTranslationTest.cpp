// Image texts translated as one tagged Youdao batch (retry, fallback, failures) or text by text.
#include "backend/image/ImageTextBatchTranslation.h"
#include "common/JsonRecord.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProviderKeyVariables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

// The provider's JSON is dumped to a string because it is the body of the HTTP answer. Error code
// "0" marks success, and the translation travels as a list with one entry.
json youdaoAnswer(const std::string& translation) {
    return {{"body", json{{"errorCode", "0"}, {"translation", {translation}}}.dump()}};
}

// The failure shows only in the body: there is an error code and no translation list.
json youdaoError(const std::string& code) {
    return {{"body", json{{"errorCode", code}}.dump()}};
}

// These tests call translateImageBatch inside the test process, so the process environment itself
// has to be prepared. The fixture gives each test its own home directory and runtime settings, and
// reads the debug log back from that home.
class ImageTextBatchTranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("NORVALE_DEBUG", "1", 1);
        unsetenv("NORVALE_ENGINE_IDS");
        // Keys set on the developer's machine would otherwise fill in for missing request fields,
        // and MissingCredentialsFailWithoutARequest would find credentials.
        for (const char* name : testing::providerKeyVariables)
            unsetenv(name);
        // Engines other than Youdao are pointed at a loopback port, so a test does not reach a
        // real service. The Youdao address is set in translate, once the test's server exists.
        runtime_.baseURL = "http://127.0.0.1:9/v1/chat/completions";
        runtime_.deeplFreeURL = runtime_.deeplProURL = "http://127.0.0.1:9/v2/translate";
    }
    void TearDown() override { unsetenv("NORVALE_DEBUG"); }

    std::vector<TranslationResponse> translate(const LoopbackServer& server, const std::vector<std::string>& texts,
                                               const std::string& requestJSON) {
        // Each server has its own address, so this is set again on every call.
        runtime_.youdaoURL = server.url("/api");
        return translateImageBatch(texts, "imageScreenshot", decodeJsonOrThrow<BackendRequest>(requestJSON), runtime_);
    }

    // The debug log's messages, without their time stamps.
    std::vector<std::string> logMessages() const {
        std::ifstream file(std::filesystem::path(home_.path()) / ".local/state/Norvale-dev/debug.log");
        std::vector<std::string> messages;
        // Keeps only the image translation lines and cuts up to the first space, which ends the
        // time stamp. A line without a space would stay whole, since npos + 1 wraps round to 0.
        for (std::string line; std::getline(file, line);)
            if (line.find("[image-translate]") != std::string::npos)
                messages.push_back(line.substr(line.find(' ') + 1));
        return messages;
    }

    // The text to translate is sent as the form field "q", so this is what the provider would see,
    // tags included.
    static std::string sentText(const json& logged) { return LoopbackServer::formFields(logged)["q"]; }

    testing::TemporaryDirectory home_;
    SiliconFlowTranslationRuntime runtime_;
};

// Youdao as the only engine is what selects the tagged batch. With a second engine in the list,
// the texts go out one by one.
const std::string youdaoOnly = R"({"engineIds":["youdao-nmt"],"appId":"app","appSecret":"secret",
                                   "sourceLanguage":"en","targetLanguage":"zh-Hans"})";

// Runs of spaces, tabs and line breaks shrink to one space before sending, and the ends are
// trimmed. The blanks inside the answer's tags are trimmed too.
TEST_F(ImageTextBatchTranslationTest, OneTextTravelsCleanedBetweenItsTagsAndAnswersOneResponse) {
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/api", {youdaoAnswer("<nvseg001> 保存更改 </nvseg001>")}));
    std::vector<TranslationResponse> responses = translate(server, {"  Save   your\n\t changes "}, youdaoOnly);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(sentText(server.requests()[0]), "<nvseg001>Save your changes</nvseg001>");
    ASSERT_EQ(responses.size(), 1u);
    // Compared as encoded text: the same engine entry must appear under both "results" and
    // "engineResults".
    EXPECT_EQ(
        encodeJson(responses[0]),
        R"({"translatedText":"保存更改","statusText":"已完成 1 个翻译结果。","results":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"保存更改","translatedText":"保存更改","statusText":"已完成","isAvailable":true}],"engineResults":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"保存更改","translatedText":"保存更改","statusText":"已完成","isAvailable":true}]})");
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"[image-translate] engine=youdao outcome=success source_count=1 "
                                                       "translated_count=1 target=zh-Hans"}));
}

TEST_F(ImageTextBatchTranslationTest, SegmentMissingFromTheAnswerIsAskedForAlone) {
    // The tags are lost and only two lines come back: the third text is sent again on its own.
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/api", {youdaoAnswer("一号\n二号"), youdaoAnswer("三号")}));
    std::vector<TranslationResponse> responses = translate(server, {"One", "Two", " Three  times "}, youdaoOnly);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Tags count from 001 in the order of the texts, one segment per line.
    EXPECT_EQ(sentText(requests[0]),
              "<nvseg001>One</nvseg001>\n<nvseg002>Two</nvseg002>\n<nvseg003>Three times</nvseg003>");
    // The repeated request carries the cleaned text without tags, since there is nothing left to
    // tell apart.
    EXPECT_EQ(sentText(requests[1]), "Three times");
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].translatedText, "一号");
    EXPECT_EQ(responses[1].translatedText, "二号");
    EXPECT_EQ(responses[2].translatedText, "三号");
    // The fallback line counts one text asked again, while the success line counts three
    // translated, as the second request filled the gap.
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{
                  "[image-translate] engine=youdao outcome=batch_fallback fallback_count=1 source_count=3",
                  "[image-translate] engine=youdao outcome=success source_count=3 translated_count=3 target=zh-Hans"}));
}

TEST_F(ImageTextBatchTranslationTest, RateLimitIsRetriedOnceAfterAPause) {
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/api", {youdaoError("411"), youdaoAnswer("<nvseg001>好</nvseg001>")}));
    // Taken after the server is up, so only the translation is timed. A steady clock is not moved
    // by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    std::vector<TranslationResponse> responses = translate(server, {"Fine"}, youdaoOnly);
    // Only a lower bound is checked, because a busy machine may take longer than the pause.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].translatedText, "好");
    EXPECT_EQ(logMessages().front(), "[image-translate] engine=youdao outcome=rate_limited retry=1 source_count=1");
}

// The server has a single answer and gives it to both requests. Two texts cause two requests in
// total, the batch and its one retry, so a rate limit does not lead to asking for the texts
// singly.
TEST_F(ImageTextBatchTranslationTest, RateLimitTwiceFailsEveryText) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/api", {youdaoError("411")}));
    std::vector<TranslationResponse> responses = translate(server, {"One", "Two"}, youdaoOnly);
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(responses.size(), 2u);
    // The one batch failure is copied to every text: no translation, and the message both as the
    // status and as the engine entry's text.
    for (const TranslationResponse& response : responses) {
        EXPECT_EQ(response.translatedText, "");
        EXPECT_EQ(response.statusText, "有道请求频率受限，请稍后重试。");
        ASSERT_EQ(response.results->size(), 1u);
        EXPECT_FALSE(response.results->front().isAvailable);
        EXPECT_EQ(response.results->front().text, "有道请求频率受限，请稍后重试。");
        EXPECT_EQ(response.results->front().id, "youdao-nmt");
    }
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{
                  "[image-translate] engine=youdao outcome=rate_limited retry=1 source_count=2",
                  "[image-translate] engine=youdao outcome=error code=411 source_count=2 target=zh-Hans"}));
}

// The request names the engine but no credentials, and SetUp cleared the variables that could
// supply them. There is still one response per text, so callers can match responses to texts by
// index.
TEST_F(ImageTextBatchTranslationTest, MissingCredentialsFailWithoutARequest) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/api", {youdaoAnswer("x")}));
    std::vector<TranslationResponse> responses =
        translate(server, {"One", "Two", "Three"}, R"({"engineIds":["youdao-nmt"]})");
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[2].statusText,
              "未配置有道应用 ID 或应用密钥。请设置 YOUDAO_APP_KEY 和 YOUDAO_APP_SECRET，或写入本机配置文件。");
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"[image-translate] engine=youdao outcome=missing_credentials source_count=3"}));
}

// The rule "保存=>" replaces the first translation with nothing. The segment did come back from the
// provider, so it is not asked for again: one request, a failure for the first text, and the
// second text unaffected.
TEST_F(ImageTextBatchTranslationTest, KeywordRulesThatEraseASegmentLeaveItUntranslated) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/api", {youdaoAnswer("<nvseg001>保存</nvseg001>\n<nvseg002>取消</nvseg002>")}));
    std::vector<TranslationResponse> responses =
        translate(server, {"Save", "Cancel"},
                  R"({"engineIds":["youdao-nmt"],"appId":"app","appSecret":"secret","keywordReplacements":"保存=>"})");
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].statusText, "有道未返回对应段落译文。");
    EXPECT_FALSE(responses[0].results->front().isAvailable);
    EXPECT_EQ(responses[1].translatedText, "取消");
}

// Without the batch, each text is trimmed and sent without tags in a request of its own. The
// results keep the order of the engine list, so Youdao's entry comes first even though the server
// here answers for Youdao alone.
TEST_F(ImageTextBatchTranslationTest, YoudaoBesideAnotherEngineTranslatesEachTextOnItsOwn) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/api", {youdaoAnswer("一"), youdaoAnswer("二")}));
    std::vector<TranslationResponse> responses = translate(
        server, {" One ", "Two"},
        R"({"engineIds":["youdao-nmt","qwen3-8b"],"appId":"app","appSecret":"secret","targetLanguage":"zh-Hans"})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(sentText(requests[0]), "One");
    EXPECT_EQ(sentText(requests[1]), "Two");
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].results->size(), 2u) << "both engines answer";
    EXPECT_EQ(responses[0].results->front().translatedText, "一");
    EXPECT_EQ(responses[1].results->front().translatedText, "二");
    // No texts give no responses, even on the path that would otherwise build a batch.
    EXPECT_TRUE(translate(server, {}, youdaoOnly).empty());
}

} // namespace
} // namespace norvale
