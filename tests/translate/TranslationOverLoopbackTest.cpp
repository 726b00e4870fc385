// The translate handler against stand-in services on 127.0.0.1: answers, prompts, order, structure, passes.
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/prompting/DictionaryMode.h"
#include "tests/support/LoopbackServer.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::providerConfig;

// A chat-completions answer whose message content is `content`.
json chatAnswer(const std::string& content, int delayMs = 0) {
    // The body is dumped to a string because an answer carries its body as text. json::array
    // forces a list around the single choice, and delayMs is set only for a positive delay, so an
    // undelayed answer has no such key.
    json answer = {{"body", json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump()}};
    if (delayMs > 0)
        answer["delayMs"] = delayMs;
    return answer;
}

// The model protocol's answer for one translated text.
std::string translationsJSON(const std::string& text) {
    // Id 0 matches the only segment that the tests' requests hold. The source language is fixed to
    // "en", as in the fixture's requests.
    return json{{"translations", json::array({{{"id", 0}, {"text", text}, {"sourceLanguage", "en"}}})}}.dump();
}

// Only POST is matched. A test that makes several calls to one path lists its answers in the order
// the calls should receive them.
json route(const std::string& path, const std::vector<json>& answers) {
    return {{"method", "POST"}, {"path", path}, {"answers", answers}};
}

json routes(const std::vector<json>& list) {
    return json{{"routes", list}};
}

// Reads in binary mode so that line endings reach the comparison unchanged. A file that can't be
// opened gives an empty string rather than an error, so the failure shows up as a prompt mismatch
// in the caller.
std::string expectedPrompt(const std::string& name) {
    std::ifstream file(std::string(NORVALE_SOURCE_DIR) + "/tests/prompting/expected/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The response must hold results, since the field is dereferenced unchecked. The order is kept
// because callers compare it with the order of the engines and passes.
std::vector<std::string> idsOf(const TranslationResponse& response) {
    std::vector<std::string> ids;
    for (const auto& result : *response.results)
        ids.push_back(result.id);
    return ids;
}

// Each test gets a new fixture object, hence a new runtime, while its server is created in the
// test body. Requests are built from the server's URL, so the server has to be running first and
// must outlive the translate calls.
class TranslationOverLoopbackTest : public testing::TranslateTest {
protected:
    // A request for English to Simplified Chinese through OpenAI-compatible configurations served at
    // `path` + "/chat/completions" on `server`, one per (id, path) pair, in order.
    BackendRequest openAIRequest(const LoopbackServer& server,
                                 const std::vector<std::pair<std::string, std::string>>& engines) {
        BackendRequest request;
        request.sourceLanguage = "en";
        request.targetLanguage = "zh-Hans";
        request.openapiApiKey = "sk-openai-test";
        // Both lists are given an empty vector first because the loop pushes through them, which
        // needs a value to be present.
        request.engineIds = std::vector<std::string>{};
        request.providerConfigs = std::vector<BackendProviderConfig>{};
        for (const auto& [id, path] : engines) {
            // The same id goes into the configuration and into engineIds: one describes the
            // engine, the other selects it. The base URL stops before "/chat/completions", which
            // the engine adds itself, so "/v1" is served by the route "/v1/chat/completions".
            auto config = providerConfig(id, "openapi");
            config.baseUrl = server.url(path);
            config.customModel = "test-model";
            request.providerConfigs->push_back(config);
            request.engineIds->push_back(id);
        }
        return request;
    }

    // Runs one request through the runtime and checks what should hold for every response in these
    // tests, so single tests needn't repeat it.
    TranslationResponse translate(const std::string& text, const BackendRequest& request,
                                  const std::string& mode = "input") {
        TranslationResponse response = runtime.translate(text, mode, request, false);
        // EXPECT is used because the ASSERT macros work only in functions returning void. A
        // missing result list is therefore reported here, but the calling test keeps running.
        EXPECT_TRUE(response.results.has_value());
        Json written = encodeJsonValue(response);
        // The encoded response carries the same list under two keys, and they must stay identical
        // whichever one a client reads.
        EXPECT_EQ(written["results"], written["engineResults"]);
        return response;
    }

    // Shared by all translate calls within one test. A derived fixture may change its settings, as
    // startServer does with baseURL, without affecting other tests.
    SiliconFlowTranslationRuntime runtime = testing::loopbackOnlyRuntime();
};

TEST_F(TranslationOverLoopbackTest, OpenAICompatibleEngineSendsTheExactPromptsAndReadsAFencedAnswer) {
    // The translation JSON is wrapped in a Markdown code fence, which has to be stripped before
    // the JSON can be parsed.
    LoopbackServer server(
        routes({route("/v1/chat/completions", {chatAnswer("```json\n" + translationsJSON("保存更改") + "\n```")})}));
    BackendRequest request = openAIRequest(server, {{"my-openai", "/v1"}});

    TranslationResponse response = translate("Save your changes", request);
    ASSERT_EQ(response.results->size(), 1u);
    const TranslationEngineResponse& result = response.results->front();
    EXPECT_EQ(result.id, "my-openai");
    EXPECT_EQ(result.name, "test-model"); // no display name: the custom model names the engine
    EXPECT_EQ(result.translatedText, "保存更改");
    EXPECT_EQ(result.text, "保存更改");
    EXPECT_EQ(result.statusText, "已完成");
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(response.translatedText, "保存更改");
    // The overall status counts the engines that succeeded, while statusText on the result speaks
    // for that engine alone.
    EXPECT_EQ(response.statusText, "已完成 1 个翻译结果。");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-openai-test");
    // The server logs the body as text, so it needs its own parse before single fields can be
    // checked.
    json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["model"], "test-model");
    EXPECT_FALSE(body.contains("enable_thinking")); // reasoning is off for this configuration
    const json& messages = body["messages"];
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front()["role"], "system");
    EXPECT_EQ(messages.front()["content"], expectedPrompt("online-translate-zh-Hans.txt"));
    EXPECT_EQ(messages.back()["role"], "user");
    // The literals join into one string: a heading line, then compact JSON. It is compared as
    // text, so the key order and the absence of spaces count too, and adding or moving a field in
    // the prompt means changing this literal.
    EXPECT_EQ(messages.back()["content"],
              "Input JSON:\n"
              R"({"operation":"translate","rewriteLevel":"light","inputKind":"short_ui",)"
              R"("targetLanguage":"Simplified Chinese","targetLanguageCode":"zh-Hans",)"
              R"("sourceLanguage":"English","sourceLanguagePreference":"en","mode":"input","glossary":{},)"
              R"("segments":[{"id":0,"text":"Save your changes"}],)"
              R"("scene":{"name":"通用表达","prompt":"准确翻译原文，保留格式，表达自然清晰。"}})");
}

// All three answers are valid JSON delivered by a successful call, yet none holds a usable
// translation: one has an empty text, one an empty list, and one lacks the expected key. Each must
// count as a failure instead of being shown as translated text.
TEST_F(TranslationOverLoopbackTest, JSONAnswerWithoutATranslationFailsEveryModelEngine) {
    for (const std::string answer : {R"({"translations":[{"id":0,"text":"","sourceLanguage":"en"}]})",
                                     R"({"translations":[]})", R"({"foo":"bar"})"}) {
        SCOPED_TRACE(answer);
        // The Claude engine reads a list of typed text blocks instead of choices, so chatAnswer
        // can't build its reply.
        const json messagesAnswer = {
            {"body", json{{"content", json::array({{{"type", "text"}, {"text", answer}}})}}.dump()}};
        // Each engine has its own path prefix, which lets one server give every engine the reply
        // shape it understands.
        LoopbackServer server(
            routes({route("/a/chat/completions", {chatAnswer(answer)}),
                    route("/o/chat/completions", {chatAnswer(answer)}), route("/c/v1/messages", {messagesAnswer})}));
        BackendRequest request = openAIRequest(server, {{"my-openai", "/a"}});
        request.claudeApiKey = "ck-test";
        request.openrouterApiKey = "or-test";
        // The helper builds only "openapi" configurations, so the other two providers are appended
        // here. The base URL "/c" leads to "/c/v1/messages", while "/o" leads to
        // "/o/chat/completions".
        for (const auto& [id, providerId, path] :
             {std::tuple{"my-claude", "claude", "/c"}, std::tuple{"my-openrouter", "openrouter", "/o"}}) {
            auto config = providerConfig(id, providerId);
            config.baseUrl = server.url(path);
            request.providerConfigs->push_back(config);
            request.engineIds->push_back(id);
        }

        TranslationResponse response = translate("Hello there", request);
        ASSERT_EQ(response.results->size(), 3u);
        // Listed in engine order: OpenAI-compatible, Claude, OpenRouter. Only the Claude message
        // is worded differently.
        const std::string expected[] = {"翻译响应格式异常：empty parsed model output",
                                        "翻译响应格式异常：empty parsed Claude output",
                                        "翻译响应格式异常：empty parsed model output"};
        for (std::size_t index = 0; index < 3; ++index) {
            const TranslationEngineResponse& result = (*response.results)[index];
            SCOPED_TRACE(result.id);
            EXPECT_FALSE(result.isAvailable);
            // The failure text stands in both fields, so a client that shows only the translated
            // text still displays the reason.
            EXPECT_EQ(result.translatedText, expected[index]);
            EXPECT_EQ(result.statusText, expected[index]);
        }
    }
}

TEST_F(TranslationOverLoopbackTest, EnginesAnswerSideBySideInRequestOrder) {
    // No answer goes out before all four requests have arrived, so engines run one after another would
    // fail on the first; the delays make them finish in another order than they were asked in.
    auto together = [](json answer) {
        // The answer is taken by value, so the change affects the copy that goes into the route.
        answer["awaitRequests"] = 4;
        return answer;
    };
    // With these delays the answers leave in the order fast (100 ms), late (300), mid (500), slow
    // (800), while the results must come back as slow, fast, mid, late. The contents are plain
    // text rather than the JSON protocol, and they are accepted as translations as they stand.
    LoopbackServer server(routes({route("/slow/chat/completions", {together(chatAnswer("慢", 800))}),
                                  route("/fast/chat/completions", {together(chatAnswer("快", 100))}),
                                  route("/mid/chat/completions", {together(chatAnswer("中", 500))}),
                                  route("/late/chat/completions", {together(chatAnswer("晚", 300))})}));
    BackendRequest request =
        openAIRequest(server, {{"slow", "/slow"}, {"fast", "/fast"}, {"mid", "/mid"}, {"late", "/late"}});

    TranslationResponse response = translate("Good morning, everyone.", request);
    EXPECT_EQ(idsOf(response), (std::vector<std::string>{"slow", "fast", "mid", "late"}));
    const std::vector<std::string> expected{"慢", "快", "中", "晚"};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ((*response.results)[index].translatedText, expected[index]) << index;
    // The leading text belongs to the first engine asked for, even though it is the last to
    // finish.
    EXPECT_EQ(response.translatedText, "慢");
    EXPECT_EQ(response.statusText, "已完成 4 个翻译结果。");
}

// Each list line becomes a request of its own. The marker is taken off before sending and put back
// afterwards: "- apple" is sent as "apple", answered with "苹果" and joined as "- 苹果". The route
// hands out its answers in turn, so the lines must be sent in order for the texts to match.
TEST_F(TranslationOverLoopbackTest, ListInSelectionModeIsTranslatedLineByLine) {
    LoopbackServer server(
        routes({route("/v1/chat/completions", {chatAnswer(translationsJSON("苹果")), chatAnswer(translationsJSON("梨")),
                                               chatAnswer(translationsJSON("李子"))})}));
    BackendRequest request = openAIRequest(server, {{"my-openai", "/v1"}});

    TranslationResponse response = translate("- apple\n- pear\n- plum", request, "selection");
    EXPECT_EQ(response.translatedText, "- 苹果\n- 梨\n- 李子");
    // Three calls still give one result, because the lines of one engine are joined before they
    // are reported.
    ASSERT_EQ(response.results->size(), 1u);
    EXPECT_EQ(response.results->front().text, "- 苹果\n- 梨\n- 李子");
    EXPECT_EQ(response.statusText, "已完成 1 个翻译结果。");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::string> lines{"apple", "pear", "plum"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        json body = json::parse(requests[i]["body"].get<std::string>());
        std::string user = body["messages"].back()["content"];
        // The searched text runs up to the closing bracket, for example
        // "segments":[{"id":0,"text":"apple"}], which proves that the line is the only segment and
        // that its marker is gone.
        EXPECT_NE(user.find(R"("segments":[{"id":0,"text":")" + lines[i] + "\"}]"), std::string::npos) << user;
    }
}

TEST_F(TranslationOverLoopbackTest, ListInAnyOtherModeIsTranslatedWhole) {
    LoopbackServer server(
        routes({route("/v1/chat/completions", {chatAnswer(translationsJSON("- 苹果\n- 梨\n- 李子"))})}));
    BackendRequest request = openAIRequest(server, {{"my-openai", "/v1"}});

    // The capital S is deliberate: the mode is matched by exact case, so "Selection" doesn't
    // switch on line-by-line handling and the list goes out as a single text.
    TranslationResponse response = translate("- apple\n- pear\n- plum", request, "Selection");
    EXPECT_EQ(response.translatedText, "- 苹果\n- 梨\n- 李子");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    json body = json::parse(requests[0]["body"].get<std::string>());
    std::string user = body["messages"].back()["content"];
    // The raw string holds a backslash followed by n, not a line break. Parsing the body undoes
    // one level of escaping, and the JSON inside the message still has its own.
    EXPECT_NE(user.find(R"("text":"- apple\n- pear\n- plum")"), std::string::npos) << user;
}

// Clipboard mode also works line by line. The failing engine answers the first line and breaks on
// the second, while the other engine finishes all three, so one engine's failure must not cut the
// other short.
TEST_F(TranslationOverLoopbackTest, EngineThatFailsOnALineIsNotAskedAgain) {
    LoopbackServer server(routes(
        {route("/good/chat/completions", {chatAnswer(translationsJSON("一")), chatAnswer(translationsJSON("二")),
                                          chatAnswer(translationsJSON("三"))}),
         route("/bad/chat/completions", {chatAnswer(translationsJSON("一")), {{"status", 500}, {"body", "down"}}})}));
    // The failing engine is put first to show that the leading text skips it and comes from the
    // first engine that succeeded.
    BackendRequest request = openAIRequest(server, {{"bad", "/bad"}, {"good", "/good"}});

    TranslationResponse response = translate("1. one\n2. two\n3. three", request, "clipboard");
    ASSERT_EQ(response.results->size(), 2u);
    const TranslationEngineResponse& bad = (*response.results)[0];
    EXPECT_EQ(bad.id, "bad");
    EXPECT_FALSE(bad.isAvailable);
    // The first line was translated, but the partial text is dropped. The error goes into
    // statusText and the translated text stays empty.
    EXPECT_EQ(bad.translatedText, "");
    EXPECT_EQ(bad.statusText, "OpenAI API 兼容 返回异常：HTTP 500 down");
    EXPECT_EQ((*response.results)[1].translatedText, "1. 一\n2. 二\n3. 三");
    EXPECT_EQ(response.translatedText, "1. 一\n2. 二\n3. 三");
    EXPECT_EQ(response.statusText, "已完成 1 个翻译结果。");
    int badRequests = 0;
    for (const auto& logged : server.requests())
        badRequests += logged["path"] == "/bad/chat/completions" ? 1 : 0;
    // Two requests are line one, which succeeds, and line two, which returns 500. A third would
    // mean that the failed line was retried or that line three was still sent.
    EXPECT_EQ(badRequests, 2);
}

TEST_F(TranslationOverLoopbackTest, SingleEnglishWordIsLookedUpAsADictionaryEntry) {
    // Two senses in the shape a dictionary answer takes, with an entries list in place of the
    // translations list used for ordinary text.
    const json senses = {{"entries", json::array({{{"chineseMeaning", "银行"},
                                                   {"englishDefinition", "an organization that keeps and lends money"},
                                                   {"chineseExplanation", "存钱、贷款的金融机构"}},
                                                  {{"chineseMeaning", "河岸"},
                                                   {"englishDefinition", "the land along the side of a river"},
                                                   {"chineseExplanation", "河流两边的陆地"}}})}};
    LoopbackServer server(routes({route("/v1/chat/completions", {chatAnswer(senses.dump())})}));
    BackendRequest request = openAIRequest(server, {{"my-openai", "/v1"}});
    // Both the key and the prompt are set, so everything a post-processing pass needs is there.
    // The single result checked below shows that the lookup itself keeps the pass from running.
    request.siliconflowApiKey = "sf-key";
    request.postPrompt = "Be warm."; // no pass runs for a looked-up word

    TranslationResponse response = translate("bank", request);
    ASSERT_EQ(response.results->size(), 1u);
    const TranslationEngineResponse& result = response.results->front();
    EXPECT_EQ(result.resultKind, "dictionary");
    ASSERT_TRUE(result.dictionaryEntries.has_value());
    ASSERT_EQ(result.dictionaryEntries->size(), 2u);
    EXPECT_EQ(result.dictionaryEntries->front().chineseMeaning, "银行");
    // The expected text comes from the formatter itself, so a change of layout doesn't break this
    // check. The layout is spelled out in the test of the official service.
    EXPECT_EQ(result.translatedText, DictionaryMode::formatEntries("bank", *result.dictionaryEntries));
    EXPECT_EQ(result.text, result.translatedText);
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(response.translatedText, result.translatedText);
    EXPECT_EQ(response.statusText, "已完成 1 个翻译结果。");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    json body = json::parse(requests[0]["body"].get<std::string>());
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this text.
    EXPECT_EQ(body["messages"].back()["content"].get<std::string>().rfind("Dictionary lookup term:\nbank", 0), 0u);

    // Text read from a screenshot is a label to translate, not a word to look up.
    TranslationResponse screenshot = translate("bank", request, "imageScreenshot");
    EXPECT_EQ(screenshot.results->front().resultKind, std::nullopt);
}

// Takes the endpoints from environment variables, which belong to the whole process. They are set
// once a server exists and removed after each test, since its port is of no use afterwards.
class OfficialServiceOverLoopbackTest : public TranslationOverLoopbackTest {
protected:
    // Points the official service's main endpoint (and so its chat endpoint) and its Google endpoint at
    // `server`.
    void useOfficialService(const LoopbackServer& server) {
        // The last argument overwrites an existing value, so a test can call this again for each
        // new server it starts.
        setenv("NORVALE_OFFICIAL_TRANSLATION_API_URL", server.url("/api/translate").c_str(), 1);
        setenv("NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", server.url("/api/translate/google").c_str(), 1);
    }
    // Runs even when an ASSERT ends the test early, so the addresses don't reach the next test.
    void TearDown() override {
        unsetenv("NORVALE_OFFICIAL_TRANSLATION_API_URL");
        unsetenv("NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL");
    }

    // Needs neither provider configurations nor keys, because the official engines are chosen by
    // id alone. Google comes first, so its text leads when it succeeds.
    static BackendRequest officialRequest() {
        BackendRequest request;
        request.sourceLanguage = "en";
        request.targetLanguage = "zh-Hans";
        request.engineIds = std::vector<std::string>{"official-google", "official-deepseek-v4"};
        return request;
    }

    // A streamed piece carries its text under "delta", where a full answer has "message". The
    // inner braces give a list with one object, because that item is not a key and value pair.
    static json chatPiece(const std::string& content) {
        return json{{"choices", {{{"delta", {{"content", content}}}}}}};
    }
};

TEST_F(OfficialServiceOverLoopbackTest, WordIsLookedUpByTheOfficialModelAndTranslatedByGoogle) {
    const std::string senses =
        json{{"entries", json::array({{{"chineseMeaning", "银行"},
                                       {"englishDefinition", "A business that keeps and lends money"},
                                       {"chineseExplanation", "存钱和借钱的机构。"}},
                                      {{"chineseMeaning", "河岸"},
                                       {"englishDefinition", "the land along the side of a river."},
                                       {"chineseExplanation", "riverside"}}})}}
            .dump();
    // The cut falls inside the first English definition, so neither half parses alone and the
    // engine has to join the pieces first. It is counted in bytes, and dump() throws on a split
    // UTF-8 character, so after changing the texts above make sure it still falls between
    // characters.
    const std::size_t half = senses.size() / 2;
    // The two engines read different streams. The model sends chat pieces and ends with "[DONE]",
    // while Google sends typed events and ends with one of type "done".
    LoopbackServer server(
        routes({route("/api/translate/v1/chat/completions",
                      {LoopbackServer::eventStreamAnswer({chatPiece(senses.substr(0, half)).dump(),
                                                          chatPiece(senses.substr(half)).dump(), "[DONE]"})}),
                route("/api/translate/google",
                      {LoopbackServer::eventStreamAnswer(
                          {json{{"type", "delta"}, {"delta", "银行"}}.dump(), json{{"type", "done"}}.dump()})})}));
    useOfficialService(server);

    TranslationResponse response = translate("bank", officialRequest());
    ASSERT_EQ(idsOf(response), (std::vector<std::string>{"official-google", "official-deepseek-v4"}));
    const TranslationEngineResponse& google = (*response.results)[0];
    EXPECT_TRUE(google.isAvailable);
    EXPECT_EQ(google.translatedText, "银行");
    // The same word gives a plain translation here, as only the model engine returns dictionary
    // entries.
    EXPECT_EQ(google.resultKind, std::nullopt);

    const TranslationEngineResponse& deepSeek = (*response.results)[1];
    EXPECT_TRUE(deepSeek.isAvailable);
    EXPECT_EQ(deepSeek.name, "DeepSeek V4");
    EXPECT_EQ(deepSeek.title, "DeepSeek V4");
    EXPECT_EQ(deepSeek.statusText, "已完成");
    EXPECT_EQ(deepSeek.resultKind, "dictionary");
    EXPECT_EQ(deepSeek.reasoningContent, std::nullopt);
    // A full stop is added to the definition; an explanation without Chinese gives way to the meaning's own.
    const std::string formatted = "bank\n"
                                  "1. 银行\n"
                                  "A business that keeps and lends money.\n"
                                  "存钱和借钱的机构。\n"
                                  "\n"
                                  "2. 河岸\n"
                                  "the land along the side of a river.\n"
                                  "指“河岸”这一含义。";
    EXPECT_EQ(deepSeek.translatedText, formatted);
    EXPECT_EQ(deepSeek.text, formatted);
    ASSERT_TRUE(deepSeek.dictionaryEntries.has_value());
    ASSERT_EQ(deepSeek.dictionaryEntries->size(), 2u);
    EXPECT_EQ((*deepSeek.dictionaryEntries)[1].chineseExplanation, "指“河岸”这一含义。");
    // Google leads because it is first in engineIds. The fuller dictionary entry doesn't take
    // precedence.
    EXPECT_EQ(response.translatedText, "银行");
    EXPECT_EQ(response.statusText, "已完成 2 个翻译结果。");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The engines run side by side, so their requests may be logged in either order. The path, not
    // the position, tells which one is being checked.
    for (const auto& logged : requests) {
        json body = json::parse(logged["body"].get<std::string>());
        if (logged["path"] == "/api/translate/google") {
            EXPECT_EQ(body["sourceText"], "bank");
        } else {
            EXPECT_EQ(body["model"], "norvale-official");
            EXPECT_EQ(body["messages"].back()["content"].get<std::string>().rfind("Dictionary lookup term:\nbank", 0),
                      0u);
        }
    }
}

// A full sentence is used, so the model engine calls the main endpoint rather than the chat path
// it uses for single words. Both routes get the same failure, which shows where the two engines
// word it differently.
TEST_F(OfficialServiceOverLoopbackTest, ServiceFailuresReadAsEachEngineDescribesThem) {
    // The failure arrives as an event inside the stream rather than as an HTTP status. Its own
    // text, "quota", must not reach the user, who gets a general message instead.
    const json eventError = LoopbackServer::eventStreamAnswer({json{{"type", "error"}, {"error", "quota"}}.dump()});
    // One failure and the text expected from each engine. Only status 413 tells them apart: Google
    // explains the length limit, while the model engine reports the bare status.
    struct Case {
        std::string label;
        json answer;
        std::string google;
        std::string deepSeek;
    };
    const std::vector<Case> cases = {
        {"too long",
         {{"status", 413}, {"body", "payload too large"}},
         "单次最多翻译 5,000 字符，请缩短后重试。",
         "官方在线翻译暂不可用：HTTP 413"},
        {"server error",
         {{"status", 502}, {"body", "bad gateway"}},
         "官方在线翻译暂不可用：HTTP 502",
         "官方在线翻译暂不可用：HTTP 502"},
        {"rate limited",
         {{"status", 429}, {"body", "slow down"}},
         "使用较频繁，额度会自动恢复，请稍后再试。",
         "使用较频繁，额度会自动恢复，请稍后再试。"},
        {"error event", eventError, "官方在线翻译暂不可用，请稍后再试。", "官方在线翻译暂不可用，请稍后再试。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackServer server(
            routes({route("/api/translate", {c.answer}), route("/api/translate/google", {c.answer})}));
        // Each case starts its own server, so the variables have to be pointed at the new address
        // before translating.
        useOfficialService(server);

        TranslationResponse response = translate("Good morning, everyone.", officialRequest());
        ASSERT_EQ(idsOf(response), (std::vector<std::string>{"official-google", "official-deepseek-v4"}));
        // The pairs hold references, so nothing is copied, but they are valid only while response
        // and the current case exist.
        const std::pair<const TranslationEngineResponse&, const std::string&> expected[] = {
            {(*response.results)[0], c.google}, {(*response.results)[1], c.deepSeek}};
        for (const auto& [result, text] : expected) {
            EXPECT_FALSE(result.isAvailable) << result.id;
            EXPECT_EQ(result.text, text) << result.id;
            EXPECT_EQ(result.translatedText, text) << result.id;
            EXPECT_EQ(result.statusText, text) << result.id;
        }
        // With no success at all, the overall status is a fixed failure text instead of a count of
        // zero.
        EXPECT_EQ(response.statusText, "翻译失败。");
        // One request for each engine, so none of these failures leads to a retry.
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

// Covers the two optional steps that run after the engines and go through SiliconFlow. A test
// calls startServer first, then builds its request from the server; before that call the pointer
// is null.
class TranslationPassesTest : public TranslationOverLoopbackTest {
protected:
    // One server for the engines and for SiliconFlow, whose endpoint answers the passes in turn.
    void startServer(const std::vector<json>& siliconFlowAnswers) {
        server = std::make_unique<LoopbackServer>(
            routes({route("/v1/chat/completions", {chatAnswer(translationsJSON("早上好"))}),
                    route("/sf/chat/completions", siliconFlowAnswers)}));
        // The runtime takes the full endpoint here, including "/chat/completions", unlike the
        // engine configurations, which take only the part before it.
        runtime.baseURL = server->url("/sf/chat/completions");
    }

    // Keeps only the calls made to the SiliconFlow path, in logged order, so engine requests to
    // the same server don't disturb the counts.
    std::vector<json> siliconFlowRequests() const {
        std::vector<json> bodies;
        for (const auto& logged : server->requests())
            if (logged["path"] == "/sf/chat/completions")
                bodies.push_back(json::parse(logged["body"].get<std::string>()));
        return bodies;
    }

    std::unique_ptr<LoopbackServer> server;
};

TEST_F(TranslationPassesTest, PostProcessedTextFollowsTheFirstResultAndLeads) {
    // The "Revised: " label is part of the model's reply and must be cut from the text that is
    // shown.
    startServer({chatAnswer("Revised: 大家早上好！")});
    // The server has no route under "/none", so the first engine fails while the second succeeds.
    BackendRequest request = openAIRequest(*server, {{"nothing-like-this", "/none"}, {"my-openai", "/v1"}});
    request.engineIds = std::vector<std::string>{"nothing-like-this", "my-openai"};
    request.siliconflowApiKey = "sf-key";
    request.postPrompt = "Be warm.";

    TranslationResponse response = translate("Good morning, everyone.", request);
    // The pass takes the second place even though the result before it failed, so its position
    // doesn't depend on which engine it was built from.
    EXPECT_EQ(idsOf(response), (std::vector<std::string>{"nothing-like-this", "postprocess-glm-air", "my-openai"}));
    const TranslationEngineResponse& pass = (*response.results)[1];
    EXPECT_EQ(pass.name, "精修结果");
    EXPECT_EQ(pass.translatedText, "大家早上好！");
    EXPECT_TRUE(pass.isAvailable);
    EXPECT_EQ(response.translatedText, "大家早上好！");
    // The two successes are the pass and "my-openai". The failed first engine isn't counted.
    EXPECT_EQ(response.statusText, "已完成 2 个翻译结果。");
    auto bodies = siliconFlowRequests();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["model"], "zai-org/GLM-4.5-Air");
    // Built from the engine that succeeded, not from the failed first one.
    EXPECT_NE(bodies[0]["messages"].back()["content"].get<std::string>().find(R"("translation":"早上好")"),
              std::string::npos);
}

TEST_F(TranslationPassesTest, FailedPostProcessingStandsSecondAndTheEngineTextLeads) {
    startServer({{{"status", 503}, {"body", "busy"}}});
    BackendRequest request = openAIRequest(*server, {{"my-openai", "/v1"}});
    request.siliconflowApiKey = "sf-key";
    request.postPrompt = "Be warm.";

    TranslationResponse response = translate("Good morning, everyone.", request);
    ASSERT_EQ(idsOf(response), (std::vector<std::string>{"my-openai", "postprocess-glm-air"}));
    const TranslationEngineResponse& pass = (*response.results)[1];
    EXPECT_FALSE(pass.isAvailable);
    EXPECT_EQ(pass.text, "SiliconFlow 返回异常：HTTP 503 busy");
    EXPECT_EQ(pass.translatedText, pass.text);
    // A failed pass keeps its place in the list but gives up the lead, so the user still gets the
    // engine's translation. It is left out of the count below as well.
    EXPECT_EQ(response.translatedText, "早上好");
    EXPECT_EQ(response.statusText, "已完成 1 个翻译结果。");
}

TEST_F(TranslationPassesTest, ReasoningReviewIsAppendedLastWhenTurnedOn) {
    // The reply has a label before the final text and an explanation after a blank line. Only the
    // part between them, "各位早上好", becomes the result.
    startServer({chatAnswer("最终译文：各位早上好\n\n解析：更自然。")});
    BackendRequest request = openAIRequest(*server, {{"my-openai", "/v1"}});
    request.siliconflowApiKey = "sf-key";

    request.enableReasoning = true;
    TranslationResponse response = translate("Good morning, everyone.", request);
    ASSERT_EQ(idsOf(response), (std::vector<std::string>{"my-openai", "reasoning-r1"}));
    EXPECT_EQ((*response.results)[1].translatedText, "各位早上好");
    EXPECT_EQ((*response.results)[1].name, "推理审校");
    // Unlike post-processing, a successful review doesn't take the lead, though it does add to the
    // count.
    EXPECT_EQ(response.translatedText, "早上好");
    EXPECT_EQ(response.statusText, "已完成 2 个翻译结果。");

    // Clearing the field leaves the decision to the environment variable, whose value "YES" turns
    // the review on for the second call.
    request.enableReasoning = std::nullopt;
    setenv("NORVALE_ENABLE_REASONING", "YES", 1);
    EXPECT_EQ(idsOf(translate("Good morning, everyone.", request)),
              (std::vector<std::string>{"my-openai", "reasoning-r1"}));
    auto bodies = siliconFlowRequests();
    // One review for each of the two translate calls, so both ways of turning it on really reached
    // SiliconFlow.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["model"], "deepseek-ai/DeepSeek-R1");
}

// Checks two separate conditions on one server. The first call asks for both passes but has no
// key; the second has the key but polishes instead of translating.
TEST_F(TranslationPassesTest, NeitherPassRunsWithoutASiliconFlowKeyOrForPolish) {
    startServer({chatAnswer("Revised: 不应出现")});
    BackendRequest request = openAIRequest(*server, {{"my-openai", "/v1"}});
    request.postPrompt = "Be warm.";
    request.enableReasoning = true;
    EXPECT_EQ(idsOf(translate("Good morning, everyone.", request)), std::vector<std::string>{"my-openai"});

    request.siliconflowApiKey = "sf-key";
    request.operation = "polish";
    // The response is ignored, since only the requests that reached SiliconFlow matter here. The
    // check below covers both calls.
    translate("Good morning, everyone.", request);
    EXPECT_TRUE(siliconFlowRequests().empty());
}

} // namespace
} // namespace norvale
