// What each kind of online engine writes during "translate_stream": the official service's streamed
// pieces, Anthropic-style thinking and text, the machine-translation services' start without pieces,
// and the dictionary lookups.
#include "backend/engines/TranslationStreamEvents.h"
#include "tests/stream/StreamTestSupport.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using namespace norvale::testing;

// Plays scripted service answers from a loopback server to the translation runtime and compares
// the emitted events with what each engine kind should write. The helpers wrap a text piece in the
// JSON shape of one service, and the tests string such pieces into event streams or give whole
// bodies. Most runs go through the fixture's run; two tests call the runtime directly to replace
// its service addresses or to make the event callback throw. The event order matters throughout:
// an optional start, then any deltas, a result for the engine, and one final done for the whole
// request.
std::string officialDelta(const std::string& piece) {
    return json{{"type", "delta"}, {"delta", piece}}.dump();
}

// The field name varies with the type: "thinking_delta" carries its piece under "thinking",
// "text_delta" under "text".
std::string claudeDelta(const std::string& type, const std::string& field, const std::string& piece) {
    return json{{"type", "content_block_delta"}, {"delta", {{"type", type}, {field, piece}}}}.dump();
}

// The piece sits at choices[0].delta.content, the streamed form of a chat completion; whole
// answers use "message" in place of "delta".
std::string chatDelta(const std::string& piece) {
    return json{{"choices", json::array({{{"delta", {{"content", piece}}}}})}}.dump();
}

// Reduces events to their type names, so one comparison checks count and order together, and a
// failure prints the whole sequence.
std::vector<std::string> types(const std::vector<TranslationStreamEvent>& lines) {
    std::vector<std::string> kinds;
    for (const auto& line : lines)
        kinds.push_back(line.type);
    return kinds;
}

using ServiceStreamingTest = TranslateStreamTest;

TEST_F(ServiceStreamingTest, OfficialEnginesStreamTheServicePiecesUnderTheirPhase) {
    struct Case {
        std::string engineId, name, variable, path, phase;
    };
    const std::vector<Case> cases{
        {"official-google", "Google 翻译", "NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", "/google", "正在翻译"},
        {"official-deepseek-v4", "DeepSeek V4", "NORVALE_OFFICIAL_TRANSLATION_API_URL", "/api/translate", "正在生成"},
    };
    for (const Case& engine : cases) {
        SCOPED_TRACE(engine.engineId);
        // Three pieces, then a closing event that repeats the full text, then the end marker. The
        // closing text must not come out as a fourth delta.
        const std::vector<std::string> payloads{officialDelta("你好"), officialDelta("，"), officialDelta("世界"),
                                                R"({"type":"done","translatedText":"你好，世界"})", "[DONE]"};
        LoopbackServer server(json{{"routes", {postRoute(engine.path, {slowEventStream(payloads, 3)})}}});
        BackendRequest request = englishToChinese("Hello, world");
        request.engineIds = std::vector<std::string>{engine.engineId};
        // The endpoint reaches the engine through its own environment variable, so each case sets
        // a different name along with a different path.
        const auto events = run(request, "", {{engine.variable, server.url(engine.path)}});

        // One start, three deltas, one result and one done make six; the check also guards front()
        // below.
        ASSERT_GE(events.size(), 6u);
        EXPECT_EQ(events.front().type, "start");
        EXPECT_EQ(events.front().name, engine.name);
        EXPECT_EQ(events.front().statusText, engine.phase);
        std::vector<std::string> deltas;
        for (const auto& event : events)
            if (event.type == "delta") {
                deltas.push_back(event.delta.value_or(""));
                EXPECT_EQ(event.statusText, engine.phase);
            }
        // Comparing the list rather than the joined text shows that the service's pieces are
        // passed on without being merged or cut again.
        EXPECT_EQ(deltas, (std::vector<std::string>{"你好", "，", "世界"}));
        expectOneEngineRun(events, engine.engineId, "你好，世界");
    }
}

TEST_F(ServiceStreamingTest, OfficialStreamFailingHalfWayKeepsItsPiecesAndEndsWithTheFailure) {
    // One route holds two answers, used in order: the first run gets a stream that breaks off with
    // an error event, the second gets status 413. Swapping the runs below would swap the
    // expectations.
    LoopbackServer server(
        json{{"routes",
              {postRoute("/google", {LoopbackServer::eventStreamAnswer({officialDelta("部分"), R"({"type":"error"})"}),
                                     {{"status", 413}, {"body", "too long"}}})}}});
    BackendRequest request = englishToChinese("Hello, world");
    request.engineIds = std::vector<std::string>{"official-google"};
    const std::map<std::string, std::string> environment{
        {"NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", server.url("/google")}};

    auto events = run(request, "", environment);
    // The piece already sent is not withdrawn. The failure is told by the result that follows it,
    // so a reader of the stream must let the result override the deltas.
    ASSERT_EQ(types(events), (std::vector<std::string>{"start", "delta", "result", "done"}));
    EXPECT_EQ(events[1].delta, "部分");
    EXPECT_FALSE(events[2].result->isAvailable);
    EXPECT_EQ(events[2].statusText, "官方在线翻译暂不可用，请稍后再试。");
    EXPECT_EQ(events[3].statusText, "翻译失败。");

    events = run(request, "", environment);
    // The status is refused before any piece exists, so there is no delta, and 413 gets its own
    // message about length instead of the general one.
    ASSERT_EQ(types(events), (std::vector<std::string>{"start", "result", "done"}));
    EXPECT_EQ(events[1].statusText, "单次最多翻译 5,000 字符，请缩短后重试。");
}

TEST_F(ServiceStreamingTest, AnthropicStyleThinkingAndStructuredTextBecomeReasoningAndTranslationDeltas) {
    std::vector<std::string> payloads{R"({"type":"message_start"})",
                                      claudeDelta("thinking_delta", "thinking", " 先看原文 "),
                                      claudeDelta("thinking_delta", "thinking", "再译\n")};
    // The model's answer is JSON delivered in fragments, so the translation has to be extracted
    // while the document is still incomplete.
    for (const std::string& piece : cutInto(modelAnswer("你好，世界"), 7))
        payloads.push_back(claudeDelta("text_delta", "text", piece));
    payloads.push_back(R"({"type":"message_stop"})");
    LoopbackServer server(json{{"routes", {postRoute("/c/v1/messages", {slowEventStream(payloads, 2)})}}});
    BackendRequest request = englishToChinese("Hello, world");
    // The configured address is the base "/c"; the engine adds "/v1/messages" itself, which is why
    // the route is longer.
    addConfiguredEngine(request, "my-claude", "claude", server.url("/c"));
    const auto events = run(request);

    std::vector<std::string> reasoning;
    std::string text;
    for (const auto& event : engineLines(events, "my-claude")) {
        // Start and result lines carry no piece, so the checks below apply to deltas alone.
        if (event.type != "delta")
            continue;
        // A delta event carries either reasoning or translation, not both, and its status text
        // tells which phase it belongs to.
        if (event.reasoningDelta) {
            EXPECT_EQ(event.statusText, "正在思考");
            EXPECT_FALSE(event.delta.has_value());
            reasoning.push_back(*event.reasoningDelta);
        } else {
            EXPECT_EQ(event.statusText, "正在生成");
            ASSERT_TRUE(event.delta.has_value());
            // A brace in a delta would mean that the JSON wrapper was forwarded instead of the
            // text inside it.
            EXPECT_EQ(event.delta->find('{'), std::string::npos) << "raw JSON leaked: " << *event.delta;
            text += *event.delta;
        }
    }
    // Outer white space is trimmed from each piece: " 先看原文 " and "再译\n" lose their blanks and line
    // break.
    EXPECT_EQ(reasoning, (std::vector<std::string>{"先看原文", "再译"}));
    EXPECT_EQ(text, "你好，世界");
    const auto result = checkEngineLines(events, "my-claude", true);
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(result.translatedText, "你好，世界");
    // The result joins the trimmed pieces without a separator.
    EXPECT_EQ(result.reasoningContent, "先看原文再译");
    // The start names the generating phase although thinking comes first; the thinking status
    // appears on the reasoning deltas.
    EXPECT_EQ(events.front().statusText, "正在生成");
    EXPECT_EQ(events.back().statusText, "已完成 1 个翻译结果。");
}

TEST_F(ServiceStreamingTest, AnthropicStyleErrorEventEndsTheEngineWithAFailureResult) {
    // The text piece stops inside an open JSON string, after its first character. That character
    // is still expected as a delta, so extraction cannot wait for the closing quote. The error
    // event then ends the stream.
    LoopbackServer server(
        json{{"routes",
              {postRoute("/c/v1/messages",
                         {LoopbackServer::eventStreamAnswer(
                             {claudeDelta("thinking_delta", "thinking", "想一想"),
                              claudeDelta("text_delta", "text", R"({"translations":[{"id":0,"text":"你)"),
                              R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"})})}}});
    BackendRequest request = englishToChinese("Hello, world");
    addConfiguredEngine(request, "my-claude", "claude", server.url("/c"));
    const auto events = run(request);

    ASSERT_EQ(types(events), (std::vector<std::string>{"start", "delta", "delta", "result", "done"}));
    EXPECT_EQ(events[1].reasoningDelta, "想一想");
    EXPECT_EQ(events[2].delta, "你");
    EXPECT_FALSE(events[3].result->isAvailable);
    // The failed result does not keep the partial "你": its text becomes the failure message, built
    // from a fixed prefix and the service's own "Overloaded".
    EXPECT_EQ(events[3].result->translatedText, "翻译响应格式异常：Overloaded");
    EXPECT_EQ(events[3].statusText, "翻译响应格式异常：Overloaded");
    EXPECT_EQ(events[4].statusText, "翻译失败。");
}

TEST_F(ServiceStreamingTest, DictionaryLookupsAnnounceThemselvesExceptAnthropicStyleAndOpenRouter) {
    // The senses are serialised to a string first, because a model returns its JSON as text inside
    // the reply; the bodies below therefore hold JSON within JSON.
    const std::string senses = json{{"entries", json::array({{{"chineseMeaning", "银行"},
                                                              {"englishDefinition", "a place that keeps money"},
                                                              {"chineseExplanation", "存钱的机构"}}})}}
                                   .dump();
    // A whole body with "message", not a stream of deltas: the lookup's answer is read in one go.
    const json chat = {{"body", json{{"choices", json::array({{{"message", {{"content", senses}}}}})}}.dump()}};
    const json messages = {{"body", json{{"content", json::array({{{"type", "text"}, {"text", senses}}})}}.dump()}};
    // Both chat engines receive the same answer but on separate paths, so a difference between
    // them comes from the engine kind and not from the data.
    LoopbackServer server(json{{"routes",
                                {postRoute("/a/chat/completions", {chat}), postRoute("/o/chat/completions", {chat}),
                                 postRoute("/c/v1/messages", {messages})}}});
    BackendRequest request = englishToChinese("bank");
    addConfiguredEngine(request, "my-openai", "openapi", server.url("/a"));
    addConfiguredEngine(request, "my-claude", "claude", server.url("/c"));
    addConfiguredEngine(request, "my-openrouter", "openrouter", server.url("/o"));
    // The single word "bank" together with "input" leads to a lookup; the translation tests pass
    // an empty string here.
    const auto events = run(request, "input");

    // The start line is the difference under test: the OpenAI-compatible engine announces the
    // lookup, the other two go straight to their result.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"my-openai", {"start", "result"}}, {"my-claude", {"result"}}, {"my-openrouter", {"result"}}};
    for (const auto& [id, kinds] : expected) {
        SCOPED_TRACE(id);
        const auto lines = engineLines(events, id);
        EXPECT_EQ(types(lines), kinds);
        // True for "my-openai" alone, as the comparison above has already fixed which engines have
        // a start line.
        if (lines.front().type == "start") {
            EXPECT_EQ(lines.front().statusText, "正在查词");
        }
        ASSERT_TRUE(lines.back().result.has_value());
        EXPECT_EQ(lines.back().result->resultKind, "dictionary");
    }
    // The closing count covers all three engines, including those that wrote no start.
    EXPECT_EQ(events.back().statusText, "已完成 3 个翻译结果。");
}

TEST_F(ServiceStreamingTest, DeepLAndYoudaoAnnounceTheirStartAndSendTheirTextOnlyInTheResult) {
    LoopbackServer server(json{{"routes",
                                {postRoute("/deepl", {{{"body", R"({"translations":[{"text":"你好"}]})"}}}),
                                 postRoute("/youdao", {{{"body", R"({"errorCode":"0","translation":["您好"]})"}}})}}});
    SiliconFlowTranslationRuntime runtime = loopbackOnlyRuntime();
    // Both DeepL addresses lead to the same route, so the request stays on the loopback server
    // whichever one the engine picks.
    runtime.deeplFreeURL = runtime.deeplProURL = server.url("/deepl");
    runtime.youdaoURL = server.url("/youdao");
    BackendRequest request = englishToChinese("Hello");
    request.deeplApiKey = "deepl-key";
    request.appId = "youdao-app";
    request.appSecret = "youdao-secret";
    // Writes through an optional list without creating it, so englishToChinese must already have
    // filled it in.
    request.providerConfigs->push_back(providerConfig("my-deepl", "deepl"));
    // "my-deepl" refers to the configuration added above, while "youdao-nmt" is named directly and
    // takes its credentials from the request.
    request.engineIds = std::vector<std::string>{"my-deepl", "youdao-nmt"};

    std::vector<TranslationStreamEvent> events;
    // The events are read as soon as this call returns, so the callback has to have run for all of
    // them by then.
    runtime.translateStream("Hello", "", request,
                            [&](const TranslationStreamEvent& event) { events.push_back(event); });

    for (const auto& [id, text] :
         std::vector<std::pair<std::string, std::string>>{{"my-deepl", "你好"}, {"youdao-nmt", "您好"}}) {
        SCOPED_TRACE(id);
        const auto lines = engineLines(events, id);
        // These services answer with one complete body, so there is nothing to send between the
        // start and the result.
        ASSERT_EQ(types(lines), (std::vector<std::string>{"start", "result"}));
        EXPECT_EQ(lines[0].statusText, "正在翻译");
        EXPECT_EQ(lines[1].result->translatedText, text);
    }
    EXPECT_EQ(events.back().statusText, "已完成 2 个翻译结果。");
}

TEST_F(ServiceStreamingTest, UnwritableResultLineFailsAStreamedEngineButNotDeepL) {
    const std::string chunk = json{{"choices", json::array({{{"delta", {{"content", modelAnswer("你好")}}}}})}}.dump();
    LoopbackServer server(json{{"routes",
                                {postRoute("/deepl", {{{"body", R"({"translations":[{"text":"你好"}]})"}}}),
                                 postRoute("/v1/chat/completions", {LoopbackServer::eventStreamAnswer({chunk})})}}});
    SiliconFlowTranslationRuntime runtime = loopbackOnlyRuntime();
    runtime.deeplFreeURL = runtime.deeplProURL = server.url("/deepl");
    BackendRequest request = englishToChinese("Hello there");
    request.deeplApiKey = "deepl-key";
    request.providerConfigs->push_back(providerConfig("my-deepl", "deepl"));
    // Added before the OpenAI engine so that the results below can be read by position: DeepL at
    // 0, the streamed engine at 1.
    request.engineIds->push_back("my-deepl");
    addOpenAIEngine(request, "my-openai", server.url("/v1"));

    std::optional<TranslationResponse> done;
    // Throws for the result line of both engines, like an output that cannot be written. Start and
    // delta lines pass, and the final response is kept for inspection.
    runtime.translateStream("Hello there", "", request, [&](const TranslationStreamEvent& event) {
        if (event.type == "result")
            throw std::runtime_error("cannot write");
        if (event.type == "done")
            done = event.response;
    });

    // The done event must still arrive after the throws; one failed write may not end the whole
    // request.
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->results->size(), 2u);
    const TranslationEngineResponse& deepl = (*done->results)[0];
    // DeepL's translation was complete before the write failed, and it stays available in the
    // final response.
    EXPECT_TRUE(deepl.isAvailable);
    EXPECT_EQ(deepl.translatedText, "你好");
    const TranslationEngineResponse& streamed = (*done->results)[1];
    EXPECT_FALSE(streamed.isAvailable);
    // For the streamed engine the exception is treated as an engine failure, and its message
    // becomes the status text.
    EXPECT_EQ(streamed.statusText, "cannot write");
    // Two engines ran, but the count includes available results only, hence 1.
    EXPECT_EQ(done->statusText, "已完成 1 个翻译结果。");
}

TEST_F(ServiceStreamingTest, JSONAnswerWithoutATranslationFailsEveryModelEngine) {
    // Three ways to be valid JSON without a translation: an entry with empty text, an empty list,
    // and an object with no "translations" at all.
    for (const std::string answer : {R"({"translations":[{"id":0,"text":"","sourceLanguage":"en"}]})",
                                     R"({"translations":[]})", R"({"foo":"bar"})"}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> chat, messages;
        for (const std::string& piece : cutInto(answer, 4)) {
            // The same fragments go into both stream formats, so the engines differ only in how
            // they unwrap them.
            chat.push_back(chatDelta(piece));
            messages.push_back(claudeDelta("text_delta", "text", piece));
        }
        // The end marker belongs to the chat format. The message stream simply ends here, without
        // a "message_stop" event.
        chat.push_back("[DONE]");
        LoopbackServer server(json{{"routes",
                                    {postRoute("/a/chat/completions", {LoopbackServer::eventStreamAnswer(chat)}),
                                     postRoute("/o/chat/completions", {LoopbackServer::eventStreamAnswer(chat)}),
                                     postRoute("/c/v1/messages", {LoopbackServer::eventStreamAnswer(messages)})}}});
        BackendRequest request = englishToChinese("Hello there");
        addConfiguredEngine(request, "my-openai", "openapi", server.url("/a"));
        addConfiguredEngine(request, "my-claude", "claude", server.url("/c"));
        addConfiguredEngine(request, "my-openrouter", "openrouter", server.url("/o"));
        const auto events = run(request);

        // Two wordings are expected: the Claude engine names itself in the message, while both
        // chat engines share the general one.
        for (const auto& [id, message] : std::vector<std::pair<std::string, std::string>>{
                 {"my-openai", "翻译响应格式异常：empty parsed model output"},
                 {"my-claude", "翻译响应格式异常：empty parsed Claude output"},
                 {"my-openrouter", "翻译响应格式异常：empty parsed model output"}}) {
            SCOPED_TRACE(id);
            const auto result = checkEngineLines(events, id, true);
            EXPECT_FALSE(result.isAvailable);
            EXPECT_EQ(result.translatedText, message);
            // The message stands in both fields, so a caller that shows only the text still sees
            // the failure.
            EXPECT_EQ(result.statusText, message);
        }
        // With no available result among the three engines, the closing status turns from a count
        // into the general failure.
        EXPECT_EQ(events.back().statusText, "翻译失败。");
    }
}

TEST_F(ServiceStreamingTest, ShortcutGetsTheKeywordRulesOnlyFromTheOpenAICompatibleEngine) {
    // The glossary answers "Hello there" without a model call; the second rule then rewrites that answer.
    BackendRequest request = englishToChinese("Hello there");
    // Rule order matters: the first maps the source text to "你好", and the second matches that
    // answer rather than the source.
    request.keywordReplacements = "Hello there => 你好\n你好 => 您好";
    // No loopback server runs in this test, so the expected answers have to come from the glossary
    // and not from a service.
    const std::string unused = "http://127.0.0.1:9/unused";
    addConfiguredEngine(request, "my-openai", "openapi", unused);
    addConfiguredEngine(request, "my-claude", "claude", unused);
    addConfiguredEngine(request, "my-openrouter", "openrouter", unused);
    const auto events = run(request);

    // "您好" means the rules were applied again to the shortcut's answer; "你好" means it was returned
    // as found.
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
             {"my-openai", "您好"}, {"my-claude", "你好"}, {"my-openrouter", "你好"}}) {
        SCOPED_TRACE(id);
        const auto lines = engineLines(events, id);
        ASSERT_EQ(types(lines), (std::vector<std::string>{"start", "delta", "result"}));
        // The delta is sent before the second rule applies. For "my-openai" it therefore differs
        // from the final text, and the result is the one to keep.
        EXPECT_EQ(lines[1].delta, "你好");
        EXPECT_TRUE(lines[2].result->isAvailable);
        EXPECT_EQ(lines[2].result->translatedText, text);
    }
}

TEST_F(ServiceStreamingTest, OfficialGoogleWithoutAnEndpointStartsThenFails) {
    BackendRequest request = englishToChinese("Hello");
    request.engineIds = std::vector<std::string>{"official-google"};
    // The variable is set, but to text that is not a URL, so the failure comes from the value and
    // not from a missing setting.
    const auto events = run(request, "", {{"NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL", "not an address"}});

    // The start is written before the endpoint problem ends the run, so a reader still sees a
    // complete start and result pair.
    ASSERT_EQ(types(events), (std::vector<std::string>{"start", "result", "done"}));
    EXPECT_EQ(events[0].statusText, "正在翻译");
    EXPECT_FALSE(events[1].result->isAvailable);
    EXPECT_EQ(events[1].statusText, events[1].result->translatedText);
    // The equality above would also hold for two empty texts, so this demands a real message
    // without fixing its wording.
    EXPECT_FALSE(events[1].statusText.value_or("").empty());
}

} // namespace
} // namespace norvale
