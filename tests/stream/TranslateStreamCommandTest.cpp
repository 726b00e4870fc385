// "translate_stream" as the host app runs it, against stand-in services on 127.0.0.1: the order of
// the event lines, their deltas, several engines at once, refusals and missing keys.
#include "backend/BackendReplies.h"
#include "tests/support/LoopbackServer.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::providerConfig;

// One streamed chat chunk carrying a piece of the answer text.
std::string contentChunk(const std::string& piece) {
    return json{{"choices", json::array({{{"delta", {{"content", piece}}}}})}}.dump();
}

// The model protocol's answer for one translated text, cut into `parts` pieces of similar size.
std::vector<std::string> translationChunks(const std::string& text, std::size_t parts) {
    const std::string whole =
        json{{"translations", json::array({{{"id", 0}, {"text", text}, {"sourceLanguage", "en"}}})}}.dump();
    std::vector<std::string> chunks;
    const std::size_t size = (whole.size() + parts - 1) / parts;
    std::size_t at = 0;
    while (at < whole.size()) {
        std::size_t end = std::min(whole.size(), at + size);
        while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
            ++end; // never cut a character
        chunks.push_back(contentChunk(whole.substr(at, end - at)));
        at = end;
    }
    chunks.push_back("[DONE]");
    return chunks;
}

// An event stream whose events come `gapMs` apart, split at every byte.
json slowEventStream(const std::vector<std::string>& payloads, int gapMs) {
    json pieces = json::array();
    for (const auto& payload : payloads)
        pieces.push_back({{"text", "data: " + payload + "\n\n"}, {"delayMs", gapMs}});
    return {{"status", 200}, {"pieces", pieces}, {"splitEvery", 1}, {"splitDelayMs", 0}};
}

json chatRoute(const std::string& prefix, const json& answer) {
    return {{"method", "POST"}, {"path", prefix + "/chat/completions"}, {"answers", json::array({answer})}};
}

class TranslateStreamCommandTest : public testing::TranslateTest {
protected:
    BackendRequest englishToChinese(const std::string& text) {
        BackendRequest request;
        request.sourceText = text;
        request.sourceLanguage = "en";
        request.targetLanguage = "zh-Hans";
        request.engineIds = std::vector<std::string>{};
        request.providerConfigs = std::vector<BackendProviderConfig>{};
        return request;
    }

    void addOpenAIEngine(BackendRequest& request, const std::string& id, const std::string& baseUrl) {
        request.openapiApiKey = "sk-openai-test";
        auto config = providerConfig(id, "openapi");
        config.baseUrl = baseUrl;
        config.customModel = "test-model";
        request.providerConfigs->push_back(config);
        request.engineIds->push_back(id);
    }

    std::vector<TranslationStreamEvent> run(const BackendRequest& request) {
        return testing::runTranslateStream(request, processEnvironment());
    }
};

// Checks one engine's lines: an optional "start", its deltas, exactly one "result" after them; the
// deltas join to the result's translation. Returns that result.
TranslationEngineResponse checkEngineLines(const std::vector<TranslationStreamEvent>& events, const std::string& id,
                                           bool expectStart) {
    std::vector<std::string> kinds;
    std::string joined;
    TranslationEngineResponse result;
    for (const auto& event : events) {
        if (event.id != id)
            continue;
        kinds.push_back(event.type);
        if (event.type == "delta" && event.delta)
            joined += *event.delta;
        if (event.type == "result")
            result = *event.result;
    }
    EXPECT_FALSE(kinds.empty()) << id;
    if (kinds.empty())
        return result;
    EXPECT_EQ(kinds.front() == "start", expectStart) << id;
    EXPECT_EQ(kinds.back(), "result") << id;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "result"), 1) << id;
    if (expectStart && result.isAvailable) {
        EXPECT_EQ(joined, result.translatedText) << id;
    }
    return result;
}

TEST_F(TranslateStreamCommandTest, EmptyTextWritesOnlyDone) {
    for (const char* text : {"", "  \n\t "}) {
        const auto events = run(englishToChinese(text));
        ASSERT_EQ(events.size(), 1u) << text;
        EXPECT_EQ(events[0].type, "done");
        EXPECT_EQ(events[0].statusText, "请输入要翻译的文本。");
        ASSERT_TRUE(events[0].response.has_value());
        EXPECT_EQ(events[0].response->translatedText, "");
        EXPECT_EQ(events[0].response->results->size(), 0u);
        EXPECT_EQ(events[0].response->engineResults->size(), 0u);
    }
}

TEST_F(TranslateStreamCommandTest, OneEngineStreamsStartDeltasResultThenDone) {
    LoopbackServer server(json{{"routes", {chatRoute("/a", slowEventStream(translationChunks("你好，世界", 6), 2))}}});
    BackendRequest request = englishToChinese("Hello, world");
    addOpenAIEngine(request, "engine-a", server.url("/a"));
    const auto events = run(request);

    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().type, "start");
    EXPECT_EQ(events.front().statusText, "正在生成");
    EXPECT_EQ(events[1].type, "delta");
    EXPECT_EQ(events[1].statusText, "正在生成");
    const auto result = checkEngineLines(events, "engine-a", true);
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(result.translatedText, "你好，世界");
    EXPECT_EQ(events[events.size() - 2].type, "result");
    EXPECT_EQ(events.back().type, "done");
    EXPECT_EQ(events.back().statusText, "已完成 1 个翻译结果。");
    EXPECT_EQ(events.back().response->translatedText, "你好，世界");
}

TEST_F(TranslateStreamCommandTest, TwoEnginesInterleaveWholeLinesAndDoneKeepsRequestOrder) {
    // The second engine finishes first, so "done" must reorder the results.
    LoopbackServer server(json{{"routes",
                                {chatRoute("/slow", slowEventStream(translationChunks("慢的译文", 5), 15)),
                                 chatRoute("/fast", slowEventStream(translationChunks("快的译文", 5), 4))}}});
    BackendRequest request = englishToChinese("Some text");
    addOpenAIEngine(request, "slow", server.url("/slow"));
    addOpenAIEngine(request, "fast", server.url("/fast"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto events = run(request);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(checkEngineLines(events, "slow", true).translatedText, "慢的译文");
        EXPECT_EQ(checkEngineLines(events, "fast", true).translatedText, "快的译文");
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.type == "done"; }), 1);
        const auto& done = events.back();
        ASSERT_EQ(done.type, "done");
        ASSERT_EQ(done.response->results->size(), 2u);
        EXPECT_EQ((*done.response->results)[0].id, "slow");
        EXPECT_EQ((*done.response->results)[1].id, "fast");
        EXPECT_EQ(done.statusText, "已完成 2 个翻译结果。");
    }
}

TEST_F(TranslateStreamCommandTest, RefusalsAndMissingKeysWriteOnlyAResult) {
    BackendRequest polish = englishToChinese("Fix this sentence please");
    polish.operation = "polish";
    polish.deeplApiKey = "deepl-key";
    auto deepl = providerConfig("my-deepl", "deepl");
    polish.providerConfigs->push_back(deepl);
    polish.engineIds = std::vector<std::string>{"my-deepl", "youdao-nmt", "official-google"};

    BackendRequest missingKey = englishToChinese("Hello");
    addOpenAIEngine(missingKey, "keyless", "http://127.0.0.1:9/v1");
    missingKey.openapiApiKey.reset();

    for (const auto& [request, ids] : std::vector<std::pair<BackendRequest, std::vector<std::string>>>{
             {polish, {"my-deepl", "youdao-nmt", "official-google"}}, {missingKey, {"keyless"}}}) {
        const auto events = run(request);
        ASSERT_EQ(events.size(), ids.size() + 1);
        for (const auto& id : ids)
            EXPECT_FALSE(checkEngineLines(events, id, false).isAvailable) << id;
        EXPECT_EQ(events.back().type, "done");
        EXPECT_EQ(events.back().response->results->size(), ids.size());
    }
}

} // namespace
} // namespace norvale
