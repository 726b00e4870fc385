// "translate_stream" as the host app runs it, against stand-in services on 127.0.0.1: the order of
// the event lines, their deltas, several engines at once, refusals and missing keys.
#include "tests/stream/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvale {
namespace {

using nlohmann::json;
using namespace norvale::testing;

// One streamed chat chunk carrying a piece of the answer text.
std::string contentChunk(const std::string& piece) {
    return json{{"choices", json::array({{{"delta", {{"content", piece}}}}})}}.dump();
}

// The model protocol's answer for one translated text, cut into `parts` streamed chunks.
std::vector<std::string> translationChunks(const std::string& text, std::size_t parts) {
    std::vector<std::string> chunks;
    // The cut goes through the serialised JSON, not the translation. For "你好，世界" in 6 parts the
    // JSON is 74 bytes, so pieces aim at 13. The fifth starts at byte 52 and would end at 65,
    // inside "世", so it runs on to 67, and the sixth holds the last 7 bytes. A split character
    // would make dump() in contentChunk throw on invalid UTF-8.
    for (const std::string& piece : cutInto(modelAnswer(text), parts))
        chunks.push_back(contentChunk(piece));
    // The end mark of a chat completions stream is bare text, so it is not wrapped by
    // contentChunk.
    chunks.push_back("[DONE]");
    return chunks;
}

json chatRoute(const std::string& prefix, const json& answer) {
    return postRoute(prefix + "/chat/completions", {answer});
}

using TranslateStreamCommandTest = TranslateStreamTest;

TEST_F(TranslateStreamCommandTest, EmptyTextWritesOnlyDone) {
    // englishToChinese lists no engines, so the one line expected here can only be "done".
    for (const char* text : {"", "  \n\t "}) {
        const auto events = run(englishToChinese(text));
        ASSERT_EQ(events.size(), 1u) << text;
        EXPECT_EQ(events[0].type, "done");
        EXPECT_EQ(events[0].statusText, "请输入要翻译的文本。");
        // The checks below dereference the response, so a missing one has to stop the test here.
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

    // One start, at least one delta, the result and "done" make four; the check also guards
    // events[1].
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().type, "start");
    EXPECT_EQ(events.front().statusText, "正在生成");
    EXPECT_EQ(events[1].type, "delta");
    EXPECT_EQ(events[1].statusText, "正在生成");
    expectOneEngineRun(events, "engine-a", "你好，世界");
}

TEST_F(TranslateStreamCommandTest, TwoEnginesInterleaveWholeLinesAndDoneKeepsRequestOrder) {
    // The second engine finishes first, so "done" must reorder the results.
    LoopbackServer server(json{{"routes",
                                {chatRoute("/slow", slowEventStream(translationChunks("慢的译文", 5), 15)),
                                 chatRoute("/fast", slowEventStream(translationChunks("快的译文", 5), 4))}}});
    BackendRequest request = englishToChinese("Some text");
    addOpenAIEngine(request, "slow", server.url("/slow"));
    addOpenAIEngine(request, "fast", server.url("/fast"));
    // How the two streams interleave depends on timing, so one pass proves little. Each service
    // sends five pieces and the end mark: about 6 x 15 ms for "slow" against 6 x 4 ms for "fast".
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto events = run(request);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(checkEngineLines(events, "slow", true).translatedText, "慢的译文");
        EXPECT_EQ(checkEngineLines(events, "fast", true).translatedText, "快的译文");
        // checkEngineLines sees only lines with the engine's id, so a second "done" has to be
        // looked for across the whole run.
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
    // With a key present, the DeepL engine's refusal cannot be put down to a missing key.
    polish.deeplApiKey = "deepl-key";
    // addConfiguredEngine is not used because its last branch would set openapiApiKey for "deepl",
    // along with a base URL and a model.
    auto deepl = providerConfig("my-deepl", "deepl");
    polish.providerConfigs->push_back(deepl);
    polish.engineIds = std::vector<std::string>{"my-deepl", "youdao-nmt", "official-google"};

    BackendRequest missingKey = englishToChinese("Hello");
    addOpenAIEngine(missingKey, "keyless", "http://127.0.0.1:9/v1");
    // addOpenAIEngine sets this key, so it can only be removed after that call.
    missingKey.openapiApiKey.reset();

    for (const auto& [request, ids] : std::vector<std::pair<BackendRequest, std::vector<std::string>>>{
             {polish, {"my-deepl", "youdao-nmt", "official-google"}}, {missingKey, {"keyless"}}}) {
        const auto events = run(request);
        // Each id must have its own "result" and "done" comes last, so this size leaves no room
        // for a "start" or "delta": four lines for the polish request, two for the keyless one.
        ASSERT_EQ(events.size(), ids.size() + 1);
        for (const auto& id : ids)
            EXPECT_FALSE(checkEngineLines(events, id, false).isAvailable) << id;
        EXPECT_EQ(events.back().type, "done");
        // Engines that failed still appear in the results of "done".
        EXPECT_EQ(events.back().response->results->size(), ids.size());
    }
}

} // namespace
} // namespace norvale
