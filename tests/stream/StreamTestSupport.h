// Shared pieces of the "translate_stream" tests: stand-in answers for the loopback server, a backend
// run whose every line is decoded on its own, and the check of one engine's lines.
#pragma once

#include "backend/BackendReplies.h"
#include "tests/support/LoopbackServer.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvale::testing {

// The model protocol's answer for one translated text.
inline std::string modelAnswer(const std::string& text) {
    return nlohmann::json{
        {"translations", nlohmann::json::array({{{"id", 0}, {"text", text}, {"sourceLanguage", "en"}}})}}
        .dump();
}

// `whole` cut into `parts` pieces of similar size, never inside a character.
inline std::vector<std::string> cutInto(const std::string& whole, std::size_t parts) {
    std::vector<std::string> pieces;
    const std::size_t size = (whole.size() + parts - 1) / parts;
    std::size_t at = 0;
    while (at < whole.size()) {
        std::size_t end = std::min(whole.size(), at + size);
        while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
            ++end;
        pieces.push_back(whole.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// An event stream whose events come `gapMs` apart, split at every byte.
inline nlohmann::json slowEventStream(const std::vector<std::string>& payloads, int gapMs) {
    nlohmann::json pieces = nlohmann::json::array();
    for (const auto& payload : payloads)
        pieces.push_back({{"text", "data: " + payload + "\n\n"}, {"delayMs", gapMs}});
    return {{"status", 200}, {"pieces", pieces}, {"splitEvery", 1}, {"splitDelayMs", 0}};
}

inline nlohmann::json postRoute(const std::string& path, const std::vector<nlohmann::json>& answers) {
    return {{"method", "POST"}, {"path", path}, {"answers", answers}};
}

class TranslateStreamTest : public TranslateTest {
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

    // Adds a configured engine of `providerId` ("openapi", "claude", "openrouter") with its key.
    void addConfiguredEngine(BackendRequest& request, const std::string& id, const std::string& providerId,
                             const std::string& baseUrl) {
        if (providerId == "claude")
            request.claudeApiKey = "ck-test";
        else if (providerId == "openrouter")
            request.openrouterApiKey = "or-test";
        else
            request.openapiApiKey = "sk-openai-test";
        auto config = providerConfig(id, providerId);
        config.baseUrl = baseUrl;
        config.customModel = "test-model";
        request.providerConfigs->push_back(config);
        request.engineIds->push_back(id);
    }

    void addOpenAIEngine(BackendRequest& request, const std::string& id, const std::string& baseUrl) {
        addConfiguredEngine(request, id, "openapi", baseUrl);
    }

    // Runs the command in `mode` and decodes every line on its own; `environment` adds variables.
    std::vector<TranslationStreamEvent> run(const BackendRequest& request, const std::string& mode = "",
                                            const std::map<std::string, std::string>& environment = {}) {
        BackendRequest sent = request;
        if (!mode.empty())
            sent.mode = mode;
        auto changes = processEnvironment();
        for (const auto& [name, value] : environment)
            changes[name] = value;
        return runTranslateStream(sent, changes);
    }
};

// The lines of one engine, in order.
inline std::vector<TranslationStreamEvent> engineLines(const std::vector<TranslationStreamEvent>& events,
                                                       const std::string& id) {
    std::vector<TranslationStreamEvent> lines;
    for (const auto& event : events)
        if (event.id == id)
            lines.push_back(event);
    return lines;
}

// Checks one engine's lines: an optional "start", its deltas, exactly one "result" after them; the
// text deltas join to the result's translation. Returns that result.
inline TranslationEngineResponse checkEngineLines(const std::vector<TranslationStreamEvent>& events,
                                                  const std::string& id, bool expectStart) {
    std::vector<std::string> kinds;
    std::string joined;
    TranslationEngineResponse result;
    for (const auto& event : engineLines(events, id)) {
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

// Checks a run of one engine that streamed `translation`: its lines as checkEngineLines checks them,
// its result just before "done", and "done" last counting one result.
inline void expectOneEngineRun(const std::vector<TranslationStreamEvent>& events, const std::string& id,
                               const std::string& translation) {
    ASSERT_GE(events.size(), 3u);
    const auto result = checkEngineLines(events, id, true);
    EXPECT_TRUE(result.isAvailable);
    EXPECT_EQ(result.translatedText, translation);
    EXPECT_EQ(events[events.size() - 2].type, "result");
    EXPECT_EQ(events.back().type, "done");
    EXPECT_EQ(events.back().statusText, "已完成 1 个翻译结果。");
    EXPECT_EQ(events.back().response->translatedText, translation);
}

} // namespace norvale::testing
