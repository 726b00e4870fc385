// The engine for the user's own OpenAI-compatible service, against a loopback stand-in.
#include "realtime/engines/ExternalAITranslationEngine.h"

#include "common/CancellationError.h"
#include "common/JsonRecord.h"
#include "common/http/HttpClient.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvale {
namespace {

using Engine = ExternalAITranslationEngine;
using Error = Engine::ExternalAIError;
using testing::LoopbackServer;

// Runs the engine against a scripted HTTP server on the loopback interface and checks both
// directions: the request that reaches the server, and the text or error that comes back.
// chatAnswer builds the scripted replies, configurationFor points the engine at the running
// server, and sampleContext supplies a context with untrimmed and blank fields for the prompt
// builders. Endpoint, prompt and cleaning rules are checked without a network through the engine's
// static functions. The route is the /v1 base path of configurationFor plus the suffix the engine
// appends, so these must change together.
const std::string chatPath = "/v1/chat/completions";

// The completion is dumped to a string and stored under "body", so the server sends it as text,
// and dumping escapes line breaks and quotes in the content. Json::array spells out the list
// instead of leaving it to how the library reads nested braces.
Json chatAnswer(const std::string& content) {
    return {{"body", dumpJson(Json{{"choices", Json::array({{{"message", {{"content", content}}}}})}})}};
}

// The server must exist first, because its address goes into the base URL. The mode is byok, so
// tests using this configuration have to pass a key unless they switch the mode.
AIProviderConfiguration configurationFor(const LoopbackServer& server, std::string path = "/v1") {
    AIProviderConfiguration configuration;
    configuration.accessMode = AIProviderAccessMode::byok;
    configuration.baseURLString = server.url(path);
    // The blanks are deliberate: the request test expects the body to carry "my-model" without
    // them.
    configuration.modelName = " my-model \n";
    return configuration;
}

TranslationContext sampleContext() {
    TranslationContext context;
    context.scene.name = "软件界面";
    context.scene.summary = "菜单和按钮";
    context.scene.systemPrompt = "  用简短的词。 \n";
    // One entry for each glossary rule: a padded pair with a note, a pair with a blank target that
    // must vanish from the prompts, and a pair whose note is only blanks and must not leave empty
    // brackets behind.
    context.scene.glossary = {{Uuid::random(), " Save ", " 保存 ", "按钮"},
                              {Uuid::random(), "Blank", "  ", ""},
                              {Uuid::random(), "Tab", "标签页", "  "}};
    context.customKnowledge = "\n这是一个编辑器。\n";
    // postProcess sends a request only with this switch on; its test turns it off and on again.
    context.postProcessing.aiPromptEnabled = true;
    context.postProcessing.aiPrompt = "  更口语化。 ";
    return context;
}

// Suits cases where only the message matters, since it takes anything derived from std::exception;
// tests that need the kind or status catch the exact type themselves. If nothing is thrown, the
// failure is recorded without ending the test, and the empty text then fails the caller's
// comparison as well.
template <class Body> std::string errorText(Body body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(ExternalAITranslationEngineTest, SendsOneRequestPerTrimmedTextWithModelKeyAndPrompt) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("你好")}));
    const TranslationContext context = sampleContext();
    // Four inputs lead to one request: " Hello\n" and "Hello" trim to the same text, and the two
    // blank ones drop out. The result is keyed by the trimmed text, so a caller has to trim before
    // looking up a translation.
    const auto translations = Engine().translateTexts({" Hello\n", "Hello", "  ", ""}, configurationFor(server),
                                                      std::string("  sk-key"), &context);
    EXPECT_EQ(translations, (std::map<std::string, std::string>{{"Hello", "你好"}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The key is sent as given: one space after "Bearer" plus the two that begin the key make
    // three.
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer   sk-key");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    const Json body = Json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["model"], "my-model");
    EXPECT_EQ(body["temperature"], 0.1);
    EXPECT_EQ(body["stream"], false);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], Engine::systemPrompt(&context));
    // The user message holds nothing but the tagged text. Its tag has to match the one named in
    // the system prompt.
    EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", "<NV_TEXT>\nHello\n</NV_TEXT>"}}));
}

// Blank texts are filtered before the configuration is checked. With no address, model or key, the
// call still returns an empty map instead of throwing invalidConfiguration.
TEST(ExternalAITranslationEngineTest, BlankTextsNeedNeitherConfigurationNorRequest) {
    AIProviderConfiguration broken;
    broken.accessMode = AIProviderAccessMode::byok;
    broken.baseURLString = "";
    broken.modelName = "";
    EXPECT_TRUE(Engine().translateTexts({" ", "\n\t"}, broken, std::nullopt, nullptr).empty());
}

TEST(ExternalAITranslationEngineTest, ChecksTheConfigurationBeforeAnyRequest) {
    struct Case {
        std::string base;
        std::string model;
        AIProviderAccessMode mode;
        std::optional<std::string> key;
        std::string message;
    };
    // The first row has a bad address, a blank model and no key at once, yet must report the
    // address, so that check comes first. The ftp row is a well-formed URL and shows that the
    // scheme counts too. A key made of blanks is treated like a missing one.
    const std::vector<Case> cases{
        {"not a url", "", AIProviderAccessMode::byok, std::nullopt, "供应商地址无效。"},
        {"ftp://127.0.0.1/v1", "m", AIProviderAccessMode::local, std::nullopt, "供应商地址无效。"},
        {"http://127.0.0.1:9/v1", " \n", AIProviderAccessMode::local, std::nullopt, "供应商模型名为空。"},
        {"http://127.0.0.1:9/v1", "m", AIProviderAccessMode::byok, std::string("  \n"), "BYOK 模式需要填写 API Key。"},
        {"http://127.0.0.1:9/v1", "m", AIProviderAccessMode::byok, std::nullopt, "BYOK 模式需要填写 API Key。"},
    };
    for (const Case& example : cases) {
        // The fields are filled by position. Swapping two of the strings would still compile but
        // would test something else.
        AIProviderConfiguration configuration{example.mode, "p", example.base, example.model};
        try {
            Engine().translateTexts({"Hello"}, configuration, example.key, nullptr);
            ADD_FAILURE() << "accepted " << example.base;
        } catch (const Error& error) {
            // Only the engine's own error type is caught here. If a request were attempted and
            // failed, its HttpError would escape and GoogleTest would fail the test.
            EXPECT_EQ(error.kind(), Error::Kind::invalidConfiguration);
            EXPECT_STREQ(error.what(), example.message.c_str()) << example.base;
        }
    }
}

TEST(ExternalAITranslationEngineTest, LocalModeSendsNoAuthorization) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("你好")}));
    AIProviderConfiguration configuration = configurationFor(server);
    configuration.accessMode = AIProviderAccessMode::local;
    // The same blank key would be refused in byok mode. In local mode it is accepted and must not
    // turn into an empty Authorization header.
    Engine().translateTexts({"Hello"}, configuration, std::string("   "), nullptr);
    ASSERT_EQ(server.requests().size(), 1u);
    // The lookup depends on the server recording header names in lower case, as the request test
    // shows; with another spelling this check would pass without proving anything.
    EXPECT_FALSE(server.requests()[0]["headers"].contains("authorization"));
}

TEST(ExternalAITranslationEngineTest, EndpointAppendsChatCompletionsUnlessThePathEndsWithIt) {
    // With or without a final slash, /api gives the same endpoint. An address that already ends in
    // /chat/completions is kept exactly, including its own final slash. A query stays last: for
    // /v1?tenant=a the suffix goes into the path, before the question mark.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://host.example/api", "https://host.example/api/chat/completions"},
        {"https://host.example/api/", "https://host.example/api/chat/completions"},
        {" https://host.example \n", "https://host.example/chat/completions"},
        {"https://host.example/v1/chat/completions", "https://host.example/v1/chat/completions"},
        {"https://host.example/v1/chat/completions/", "https://host.example/v1/chat/completions/"},
        {"http://127.0.0.1:8080/v1?tenant=a", "http://127.0.0.1:8080/v1/chat/completions?tenant=a"},
    };
    for (const auto& [base, endpoint] : cases) {
        // Only the address is filled in, because endpointURL is judged alone; mode, model and key
        // are checked by translateTexts.
        AIProviderConfiguration configuration;
        configuration.baseURLString = base;
        EXPECT_EQ(Engine::endpointURL(configuration), endpoint) << base;
    }
    AIProviderConfiguration empty;
    empty.baseURLString = "  ";
    // A blank address gives no value rather than an exception.
    EXPECT_EQ(Engine::endpointURL(empty), std::nullopt);
}

TEST(ExternalAITranslationEngineTest, ReportsServerStatusWithABodyPreview) {
    // At 300 characters the body is longer than the preview, so the two can be told apart:
    // payload() keeps all 300, while what() shows 120 and three dots. A short body such as "down",
    // further below, appears whole and without dots.
    const std::string body(300, 'x');
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {{{"status", 429}, {"body", body}}}));
    try {
        Engine().translateTexts({"Hello"}, configurationFor(server), std::string("k"), nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::server);
        EXPECT_EQ(error.statusCode(), 429);
        EXPECT_EQ(error.payload(), body);
        EXPECT_EQ(std::string(error.what()), "供应商返回异常：HTTP 429 " + std::string(120, 'x') + "...");
    }
}

TEST(ExternalAITranslationEngineTest, ReadsAnswersOfEveryReplyShape) {
    // A row fills either expected or error; an empty error selects the success branch.
    struct Case {
        Json answer;
        std::string expected; // empty: the error text
        std::string error;
    };
    // Fences and tags around the answer are removed, and the text may also come from
    // choices[0].text or a top-level content field. The "Hello" row repeats the source text, which
    // counts as an empty translation, so it works only while the loop below translates exactly
    // "Hello". Replies with unusable JSON or a choices object give the reading error instead.
    const std::vector<Case> cases{
        {chatAnswer("```markdown\n你好，世界\n```"), "你好，世界", ""},
        {chatAnswer("<NV_TEXT>\n你好\n</NV_TEXT>"), "你好", ""},
        {{{"body", R"({"choices":[{"text":"文本"}],"id":7})"}}, "文本", ""},
        {{{"body", R"({"content":"顶层"})"}}, "顶层", ""},
        {chatAnswer("Hello"), "", "供应商返回格式异常：empty translation"},
        {chatAnswer("  "), "", "供应商返回格式异常：empty translation"},
        {{{"body", R"({"choices":{}})"}}, "", "The provider's answer could not be read"},
        {{{"body", "not json"}}, "", "The provider's answer could not be read"},
    };
    for (const Case& example : cases) {
        // Each row gets its own server, so its answer is the first and only one scripted.
        LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {example.answer}));
        const AIProviderConfiguration configuration = configurationFor(server);
        if (example.error.empty()) {
            EXPECT_EQ(Engine().translateTexts({"Hello"}, configuration, std::string("k"), nullptr).at("Hello"),
                      example.expected);
        } else {
            // Only the beginning is compared, because a reading error may carry further detail
            // after that sentence.
            EXPECT_TRUE(errorText([&] {
                            Engine().translateTexts({"Hello"}, configuration, std::string("k"), nullptr);
                        }).starts_with(example.error))
                << example.answer.dump();
        }
    }
}

TEST(ExternalAITranslationEngineTest, FirstFailureEndsTheCallAndTransportErrorsPassThrough) {
    // Two answers for three texts: "A" gets a translation and "B" the status 500. The exception
    // discards the translation of "A" too, and a count of two requests proves that "C" was never
    // sent.
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("一"), {{"status", 500}, {"body", "down"}}}));
    EXPECT_EQ(errorText([&] {
                  Engine().translateTexts({"A", "B", "C"}, configurationFor(server), std::string("k"), nullptr);
              }),
              "供应商返回异常：HTTP 500 down");
    EXPECT_EQ(server.requests().size(), 2u);

    const int port = server.port();
    // The address is taken while the server still runs. After stop() the connection is refused,
    // and the HttpError must arrive as it is, not wrapped in ExternalAIError.
    AIProviderConfiguration gone = configurationFor(server);
    server.stop();
    try {
        Engine().translateTexts({"A"}, gone, std::string("k"), nullptr);
        ADD_FAILURE() << "no error from port " << port;
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cannotConnectToHost);
    }
}

TEST(ExternalAITranslationEngineTest, CancellationEndsARequestUnderWay) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {{{"stall", true}}}));
    std::stop_source stop;
    // The 200 ms give the request time to get under way. The thread is declared after the stop
    // source it refers to, so it is joined before that source is destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Engine().translateTexts({"A"}, configurationFor(server), std::string("k"), nullptr, stop.get_token()),
                 CancellationError);
    // The bound is loose on purpose: it tolerates a slow machine yet still shows that the stop
    // request, not a long wait, ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // A token that is already stopped must also throw, rather than let the call return normally.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(
        Engine().translateTexts({"A"}, configurationFor(server), std::string("k"), nullptr, stopped.get_token()),
        CancellationError);
}

TEST(ExternalAITranslationEngineTest, BuildsPromptsFromTheContext) {
    // Without a context only the fixed instructions remain, with no line break at the end; the
    // context part brings its own two.
    EXPECT_EQ(Engine::systemPrompt(nullptr),
              "Translate the exact text inside <NV_TEXT> tags into natural Simplified Chinese.\n"
              "Return only the Chinese translation. Never repeat tags, source text, instructions, or examples.\n"
              "你是资深英译中译者。中文要自然、简洁、现代，不要逐词直译。\n"
              "Preserve brand names, user names, URLs, numbers, code, and emoji.");
    const TranslationContext context = sampleContext();
    // The expectation builds on the prompt without context, so a change to the fixed instructions
    // is made in one place above. The "Blank" entry is missing, and the note on "Save" is left out
    // here but kept in the revision prompt.
    EXPECT_EQ(Engine::systemPrompt(&context),
              Engine::systemPrompt(nullptr) +
                  "\n\n场景：软件界面。菜单和按钮\n场景规则：用简短的词。\n术语表：\n"
                  "- Save -> 保存\n- Tab -> 标签页\n用户自定义行业知识：\n这是一个编辑器。");
    // The user's own request comes right after the fixed instructions and before the scene.
    EXPECT_EQ(Engine::revisePrompt(context),
              "Revise the existing Simplified Chinese translation inside <NV_TRANSLATION> tags.\n"
              "Return only the revised Chinese text. Do not repeat tags, explanations, markdown, or alternatives.\n"
              "Preserve meaning, numbers, URLs, brand names, code, emoji, and named entities. Do not add facts.\n"
              "If no change is needed, return the original translation unchanged.\n"
              "后处理要求：更口语化。\n场景：软件界面。菜单和按钮\n场景规则：用简短的词。\n术语表：\n"
              "- Save -> 保存（按钮）\n- Tab -> 标签页\n用户自定义行业知识：\n这是一个编辑器。");

    // An empty scene still produces its line, with nothing between the colon and the full stop,
    // while empty rules, glossary and knowledge disappear together with their headings. The
    // post-processing prompt must not leak into the system prompt.
    TranslationContext bare;
    bare.postProcessing.aiPrompt = "p";
    EXPECT_EQ(Engine::systemPrompt(&bare), Engine::systemPrompt(nullptr) + "\n\n场景：。");
}

TEST(ExternalAITranslationEngineTest, CleansRevisionAnswers) {
    // The wrappers come off from the outside in: the fenced row becomes "Output: '结果'", then
    // "'结果'", then "结果". The colon after a label may be full-width or have a space before it. The
    // last row has no colon, so nothing is cut.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"修改后：“这是更自然的句子。”\n", "这是更自然的句子。"},
        {"```text\nOutput: '结果'\n```", "结果"},
        {"<NV_TRANSLATION>“结果”</NV_TRANSLATION>\n", "结果"},
        {"revised :  好的", "好的"},
        {"译文不变", "译文不变"},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(Engine::cleanRevisedOutput(answer), expected) << answer;
}

TEST(ExternalAITranslationEngineTest, PostProcessSendsTheRevisionOnlyWhenThePromptIsActive) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("结果：“改好了”")}));
    TranslationContext context = sampleContext();
    const AIProviderConfiguration configuration = configurationFor(server);
    // Blank text gives an empty result without a request, even though the prompt is switched on.
    EXPECT_EQ(Engine().postProcess(" \n", configuration, std::string("k"), context), "");
    context.postProcessing.aiPromptEnabled = false;
    EXPECT_EQ(Engine().postProcess(" 译文 \n", configuration, std::string("k"), context), "译文");
    // Checked before the prompt is switched on again, so it covers both calls above.
    EXPECT_TRUE(server.requests().empty());

    context.postProcessing.aiPromptEnabled = true;
    EXPECT_EQ(Engine().postProcess(" 译文 \n", configuration, std::string("k"), context), "改好了");
    ASSERT_EQ(server.requests().size(), 1u);
    const Json body = Json::parse(server.requests()[0]["body"].get<std::string>());
    EXPECT_EQ(body["messages"][0]["content"], Engine::revisePrompt(context));
    // The text is trimmed before it is tagged, and the tag is the one revisePrompt names, not the
    // NV_TEXT of a translation.
    EXPECT_EQ(body["messages"][1]["content"], "<NV_TRANSLATION>\n译文\n</NV_TRANSLATION>");

    // The answer is not blank until cleaning removes its quotes, so the emptiness check must come
    // after cleaning. The message differs from the one for an empty translation.
    LoopbackServer empty(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("“”")}));
    EXPECT_EQ(errorText([&] { Engine().postProcess("译文", configurationFor(empty), std::string("k"), context); }),
              "供应商返回格式异常：empty post-processed translation");
}

} // namespace
} // namespace norvale
