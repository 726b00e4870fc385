// The fixture of the tests that run the local runtime against the stand-in server in a sandbox.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace norvale::testing {

// A sandbox whose stand-in starts with the given behaviour variables; they are cleared again at the end.
class LocalFlowTest : public ::testing::Test {
protected:
    void behave(const std::map<std::string, std::string>& variables) {
        for (const auto& [name, value] : variables) {
            ::setenv(name.c_str(), value.c_str(), 1);
            set_.push_back(name);
        }
    }
    void SetUp() override { sandbox_.applyToThisProcess(); }
    void TearDown() override {
        for (const std::string& name : set_)
            ::unsetenv(name.c_str());
    }

    static TranslationPromptContext context(const std::string& text, const std::string& keywordRules = "") {
        BackendRequest request;
        request.sourceLanguage = "en";
        request.targetLanguage = "zh-Hans";
        request.keywordReplacements = keywordRules;
        return makeTranslationPromptContext(text, "input", request);
    }

    std::vector<nlohmann::json> chatBodies() const {
        std::vector<nlohmann::json> bodies;
        for (const nlohmann::json& request : sandbox_.logRecords("request"))
            if (request["path"] == "/v1/chat/completions")
                bodies.push_back(nlohmann::json::parse(request["body"].get<std::string>()));
        return bodies;
    }

    static std::string segmentOf(const nlohmann::json& body) {
        const std::string content = body["messages"].back()["content"];
        return nlohmann::json::parse(content.substr(content.find('{')))["segments"][0]["text"];
    }

    LocalServerSandbox sandbox_;
    std::vector<std::string> set_;
};

// About `count` characters of English sentences of 60 characters each.
inline std::string englishSentences(std::size_t count) {
    std::string text;
    while (text.size() + 60 <= count)
        text += (text.empty() ? "" : " ") + std::string("The quick brown fox jumps over the lazy dog near the rive.");
    return text;
}

} // namespace norvale::testing
