// The official service client: endpoints from the environment, both streams, errors and the dictionary lookup.
#include "backend/engines/OfficialServiceClient.h"
#include "backend/prompting/TranslationPromptContext.h"

#include "common/http/HttpClient.h"
#include "tests/engines/EngineTestHelpers.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvale {
namespace {

using nlohmann::json;
using testing::errorText;
using testing::LoopbackServer;

// Tests a client whose addresses come from environment variables, so most tests set a variable to
// a loopback address and then call with no explicit endpoint. The fixture clears the variables
// listed here around each test. Scripted event streams then go through the translation or chat
// reader, and the tests compare the returned text, the delivered pieces, the logged request and
// the error. The dictionary lookup sits on top of the chat stream and turns its failures into a
// result instead of an exception.
const char* const endpointVariables[] = {"NORVALE_OFFICIAL_TRANSLATION_API_URL", "NORVALE_TRANSLATION_API_URL",
                                         "NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL"};

// The environment belongs to the whole process. Clearing it before a test removes values inherited
// from the shell, and clearing it afterwards keeps a loopback address from reaching other suites.
// A new variable read by the client must be added to the list above.
class OfficialServiceClient : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : endpointVariables)
            ::unsetenv(name);
    }
    void TearDown() override { SetUp(); }
};

// The replacement line "Norvale=诺瓦" shows up twice in the request: as a glossary entry and as a
// rule appended to the scene prompt. The mode is set but does not appear in the expected body.
TranslationPromptContext sampleContext() {
    TranslationPromptContext context;
    context.mode = "input";
    context.sourceLanguage = "auto";
    context.resolvedTargetLanguage = "zh-Hans";
    context.targetLanguage = "zh-Hans";
    context.sceneName = "通用表达";
    context.scenePrompt = "准确翻译原文。";
    context.keywordReplacements = "Norvale=诺瓦";
    context.operation = "translate";
    context.rewriteLevel = "light";
    return context;
}

// Building the event through the JSON library escapes quotes and control characters in the text.
std::string delta(const std::string& text) {
    return json{{"type", "delta"}, {"delta", text}}.dump();
}

TEST_F(OfficialServiceClient, EndpointsComeFromTheFirstSetVariable) {
    ::setenv("NORVALE_TRANSLATION_API_URL", "  https://second.example.com/api/translate \n", 1);
    // The first variable is unset, so the second one is read, and the whitespace around it is
    // removed.
    EXPECT_EQ(officialTranslationURL(), "https://second.example.com/api/translate");
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", "", 1);
    // The second variable still holds a usable address here, so this shows that the search stops
    // at the first variable that is set, even when its value is empty.
    EXPECT_EQ(officialTranslationURL(), std::nullopt) << "a set but empty variable gives no address";
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", "file:///etc/passwd", 1);
    // An address with a scheme other than HTTP is refused, again without falling back to the
    // second variable.
    EXPECT_EQ(officialTranslationURL(), std::nullopt);
    ::setenv("NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", " http://127.0.0.1:9/google ", 1);
    EXPECT_EQ(officialGoogleTranslationURL(), "http://127.0.0.1:9/google");
}

TEST_F(OfficialServiceClient, ChatEndpointFollowsTheTranslationPath) {
    // The chat path is appended to the translation path without doubling a slash, and a query
    // stays at the end: "/translator?x=1" becomes "/translator/v1/chat/completions?x=1". A path
    // that already ends in "/chat/completions" is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"https://svc.example.com/api/translate", "https://svc.example.com/api/translate/v1/chat/completions"},
        {"https://svc.example.com/api/translate/", "https://svc.example.com/api/translate/v1/chat/completions"},
        {"https://svc.example.com", "https://svc.example.com/v1/chat/completions"},
        {"https://svc.example.com:8443/translator?x=1",
         "https://svc.example.com:8443/translator/v1/chat/completions?x=1"},
        {"https://svc.example.com/custom/chat/completions", "https://svc.example.com/custom/chat/completions"},
    };
    for (const auto& [translation, chat] : cases) {
        ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", translation, 1);
        EXPECT_EQ(officialChatCompletionsURL(), chat) << translation;
    }
}

TEST_F(OfficialServiceClient, TranslationStreamSendsTheRequestAndPrefersTheDoneText) {
    // Three streams for three calls: a final text that replaces the pieces, a "done" event without
    // text, and a stream that never carries text.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/api/translate",
        {LoopbackServer::eventStreamAnswer(
             {delta("你"), delta("好"), R"({"type":"done","translatedText":"  你好！ "})", "[DONE]"}),
         LoopbackServer::eventStreamAnswer({delta(" 你"), delta("好 "), R"({"type":"done"})", delta("!")}),
         LoopbackServer::eventStreamAnswer({R"({"type":"heartbeat"})"})}));
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", server.url("/api/translate").c_str(), 1);
    SiliconFlowTranslationRuntime runtime;
    BackendRequest request;
    // Identifiers are trimmed before sending, and one that is blank after trimming, such as the
    // device ID below, sends no header.
    request.officialClientId = " client-1 ";
    request.officialDeviceId = "   ";
    request.officialAppVersion = "1.0.2";
    std::vector<std::string> pieces;
    auto onDelta = [&](const std::string& piece) { pieces.push_back(piece); };

    // The two pieces would give "你好", but the text of the "done" event takes precedence, after
    // trimming. The missing endpoint argument makes the client use the variable set above.
    EXPECT_EQ(runtime.streamOfficialTranslation("Hello", sampleContext(), request, std::nullopt, onDelta), "你好！");
    // The final text is not delivered as a piece, so what a caller has shown so far can differ
    // from the returned text, here by the exclamation mark.
    EXPECT_EQ(pieces, (std::vector<std::string>{"你", "好"}));
    auto logged = server.requests().back();
    EXPECT_EQ(logged["headers"]["accept"], "text/event-stream");
    EXPECT_EQ(logged["headers"]["x-norvale-client-id"], "client-1");
    EXPECT_FALSE(logged["headers"].contains("x-norvale-device-id"));
    EXPECT_EQ(logged["headers"]["x-norvale-client-version"], "1.0.2");
    // The client ID is sent in both header and body, while the version appears only in its header.
    // The glossary object is parsed from the replacement lines.
    EXPECT_EQ(json::parse(logged["body"].get<std::string>()), json::parse(R"({"operation":"translate",
        "rewriteLevel":"light","glossary":{"Norvale":"诺瓦"},"sourceText":"Hello","sourceLanguage":"auto",
        "targetLanguage":"zh-Hans","sceneName":"通用表达",
        "scenePrompt":"准确翻译原文。\n\nTerminology replacement rules:\nNorvale=诺瓦","clientId":"client-1"})"));

    // "done" without a text fixes the pieces so far; a later piece is still delivered but not kept.
    EXPECT_EQ(runtime.streamOfficialTranslation("Hello", sampleContext(), BackendRequest(), std::nullopt), "你好");
    // A request without identifiers sends neither the header nor the body field, instead of
    // sending them empty.
    EXPECT_FALSE(server.requests().back()["headers"].contains("x-norvale-client-id"));
    EXPECT_FALSE(json::parse(server.requests().back()["body"].get<std::string>()).contains("clientId"));
    // Unknown event types are skipped, so a stream of heartbeats ends without text, and that
    // counts as a failure.
    EXPECT_EQ(errorText([&] { runtime.streamOfficialTranslation("Hello", sampleContext(), {}, std::nullopt); }),
              "翻译响应格式异常：empty official translation");
}

TEST_F(OfficialServiceClient, TranslationStreamReportsServiceFailures) {
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/google",
                                    {LoopbackServer::eventStreamAnswer({delta("部分"), R"({"type":"error"})"}),
                                     {{"status", 429}, {"body", R"({"error":"quota"})"}},
                                     {{"status", 413}, {"body", "too long"}},
                                     {{"status", 502}, {"body", "bad gateway"}}}));
    SiliconFlowTranslationRuntime runtime;
    auto endpoint = server.url("/google");
    // The endpoint is passed explicitly here, which takes the place of the variables the fixture
    // has cleared.
    auto translate = [&] { runtime.streamOfficialTranslation("Hello", sampleContext(), {}, endpoint); };
    try {
        translate();
        // Without this line a call that did not throw would skip the catch block and the test
        // would pass unnoticed.
        ADD_FAILURE() << "an error event was ignored";
    } catch (const EngineRuntimeError& error) {
        EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::officialError);
        // An error event without a message gets the code "translation_failed"; users see the
        // description below instead. The piece received before it does not turn the failure into a
        // partial result.
        EXPECT_EQ(error.message(), "translation_failed");
        EXPECT_EQ(error.errorDescription(), "官方在线翻译暂不可用，请稍后再试。");
    }
    // Status 429 is worded as a used-up quota, and the body sent by the service is not shown.
    EXPECT_EQ(errorText(translate), "使用较频繁，额度会自动恢复，请稍后再试。");
    try {
        translate();
        ADD_FAILURE() << "413 was accepted";
    } catch (const EngineRuntimeError& error) {
        EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::officialServer);
        // The status code stays on the error, which lets the message for 413 name the length
        // limit. A status without its own wording, such as 502 below, is shown as a number.
        EXPECT_EQ(error.statusCode(), 413);
        EXPECT_EQ(officialErrorMessage(error), "单次最多翻译 5,000 字符，请缩短后重试。");
    }
    EXPECT_EQ(errorText(translate), "官方在线翻译暂不可用：HTTP 502");
    EXPECT_EQ(errorText([&] { runtime.streamOfficialTranslation("x", sampleContext(), {}, std::nullopt); }),
              "SiliconFlow API 地址无效。")
        << "no built-in service address and no variable: no address";
}

TEST_F(OfficialServiceClient, ChatStreamSendsTheDictionaryRequestAndReadsContent) {
    // The first event has a blank error string, which must not end the stream. Its reasoning text
    // in the second event is left out of the result, and the two content pieces join into one JSON
    // document.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/api/translate/v1/chat/completions",
        {LoopbackServer::eventStreamAnswer(
             {R"({"error":"  "})", R"({"choices":[{"delta":{"reasoning_content":"hmm","content":"{\"entries\":"}}]})",
              R"({"choices":[{"delta":{"content":"[]}"}}]})", "[DONE]"}),
         LoopbackServer::eventStreamAnswer({R"({"error":" model overloaded "})"}),
         LoopbackServer::eventStreamAnswer({R"({"error":{"message":"an object"}})"})}));
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", server.url("/api/translate").c_str(), 1);
    SiliconFlowTranslationRuntime runtime;
    // The route exists only under the longer path, so an answer also proves that the chat address
    // was derived from the translation address.
    EXPECT_EQ(runtime.streamOfficialChat("bank", {}), "{\"entries\":[]}");
    json body = json::parse(server.requests().back()["body"].get<std::string>());
    EXPECT_EQ(body["model"], "norvale-official");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["stream"], true);
    // Model, temperature and token limit are fixed by the client; the caller supplies just the
    // term, which goes into the second message.
    EXPECT_EQ(body["max_tokens"], 700);
    EXPECT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][1]["content"],
              "Dictionary lookup term:\nbank\n\nGive the broad common senses without assuming a sentence context.");
    EXPECT_FALSE(body.contains("enable_thinking") || body.contains("reasoning"));

    try {
        runtime.streamOfficialChat("bank", {});
        ADD_FAILURE() << "an error payload was ignored";
    } catch (const EngineRuntimeError& error) {
        EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::officialError);
        // The service's own text is kept, without its surrounding spaces, when the error is a
        // string.
        EXPECT_EQ(error.message(), "model overloaded");
    }
    // An error given as an object is not recognised as a service error. The stream then simply
    // ends without content, which leads to the message for empty output.
    EXPECT_EQ(errorText([&] { runtime.streamOfficialChat("bank", {}); }),
              "翻译响应格式异常：empty official dictionary output");
}

TEST_F(OfficialServiceClient, DictionaryLookupGivesEntriesOrAnUnavailableResult) {
    // The entries are a JSON document carried as a string inside another one, so dump() below has
    // to escape their quotes.
    std::string entries = R"({"entries":[{"chineseMeaning":"银行","englishDefinition":"A place that keeps money.",)"
                          R"("chineseExplanation":"存钱的机构。"}]})";
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/chat/completions",
        {LoopbackServer::eventStreamAnswer({json{{"choices", {{{"delta", {{"content", entries}}}}}}}.dump()}),
         LoopbackServer::eventStreamAnswer({R"({"choices":[{"delta":{"content":"no senses here"}}]})"})}));
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", server.url("").c_str(), 1);
    // The variable holds an address without a path, which leads to "/v1/chat/completions" on the
    // server, the route defined above.
    auto found = lookUpDictionaryWithOfficialDeepSeek("bank", {});
    EXPECT_TRUE(found.isAvailable);
    EXPECT_EQ(found.id, "official-deepseek-v4");
    EXPECT_EQ(found.title, "DeepSeek V4");
    EXPECT_EQ(found.resultKind, "dictionary");
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(found.dictionaryEntries);
    EXPECT_EQ(found.dictionaryEntries->at(0).chineseMeaning, "银行");
    EXPECT_EQ(found.statusText, "已完成");

    // Output that holds no entries does not throw; the failure is in the result, so callers must
    // look at isAvailable first. The message fills both text fields, and resultKind stays unset.
    auto missing = lookUpDictionaryWithOfficialDeepSeek("bank", {});
    EXPECT_FALSE(missing.isAvailable);
    EXPECT_EQ(missing.text, "翻译响应格式异常：empty official dictionary output");
    EXPECT_EQ(missing.statusText, missing.text);
    EXPECT_EQ(missing.resultKind, std::nullopt);
}

TEST_F(OfficialServiceClient, AStalledServiceEndsBothStreamsWithinTheirTimeout) {
    // One route can stall both calls: the translation stream uses the address as it is, and the
    // chat stream keeps it because it already ends in "/chat/completions".
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {{{"stall", true}}}));
    ::setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", server.url("/v1/chat/completions").c_str(), 1);
    SiliconFlowTranslationRuntime runtime;
    // The empty braces before the 2 are the piece callback, which may be missing; the 2 is the
    // time-out in seconds.
    for (auto call : std::vector<std::function<void()>>{
             [&] { runtime.streamOfficialTranslation("x", sampleContext(), {}, std::nullopt, {}, 2); },
             [&] { runtime.streamOfficialChat("bank", {}, {}, 2); }}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(call(), HttpError);
        EXPECT_LT(testing::secondsSince(start), 2 + 2);
    }
}

} // namespace
} // namespace norvale
