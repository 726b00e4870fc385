// A translation service for tests: a sandbox with the stand-in llama-server, a private user-defaults
// file and debug log, and a scripted provider client.
#pragma once

#include "realtime/engines/TranslationService.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvale::testing {

// Answers and failures of the user's provider, scripted per test; records what it was asked.
class ScriptedProvider : public TranslationService::ProviderEngine {
public:
    std::function<std::map<std::string, std::string>(const std::vector<std::string>&)> translation =
        [](const std::vector<std::string>& texts) {
            std::map<std::string, std::string> answers;
            for (const std::string& text : texts)
                answers[text] = "供应商：" + text;
            return answers;
        };
    std::function<std::string(const std::string&)> revision = [](const std::string& text) { return text + "（润色）"; };
    std::vector<std::vector<std::string>> translationRequests;
    std::vector<std::string> revisionRequests;

    std::map<std::string, std::string> translateTexts(const std::vector<std::string>& texts,
                                                      const AIProviderConfiguration&, const std::optional<std::string>&,
                                                      const std::optional<TranslationContext>&,
                                                      std::stop_token) override {
        translationRequests.push_back(texts);
        return translation(texts);
    }
    std::string postProcess(const std::string& text, const AIProviderConfiguration&, const std::optional<std::string>&,
                            const std::optional<TranslationContext>&, std::stop_token) override {
        revisionRequests.push_back(text);
        return revision(text);
    }
};

// The sandbox, with its variables set in this process before any member of the fixture starts a
// thread: setenv may move the environment while another thread walks it in getenv, which then reads
// freed memory (the debug logger's first timestamp reads TZ on its own thread).
struct SandboxedEnvironment {
    SandboxedEnvironment() { sandbox.applyToThisProcess(); }
    LocalServerSandbox sandbox;
};

class TranslationServiceFixture : public ::testing::Test, protected SandboxedEnvironment {
protected:
    // A test may set variables of its own: the logger's thread has read the environment once the
    // launch line is written, and reads it no more.
    TranslationServiceFixture() { EXPECT_TRUE(logger.waitUntilWritten(std::chrono::seconds(30))); }

    // A byok configuration the service can use.
    static TranslationService::Setup usableProviderSetup() {
        TranslationService::Setup setup;
        setup.providerConfiguration.accessMode = AIProviderAccessMode::byok;
        setup.providerAPIKey = "sk-test";
        return setup;
    }

    std::unique_ptr<TranslationService> makeService(TranslationService::Setup setup = {}) {
        setup.userDefaults = &defaults;
        setup.logger = &logger;
        if (setup.providerConfiguration.accessMode == AIProviderAccessMode::byok && !setup.providerEngine)
            setup.providerEngine = provider;
        return std::make_unique<TranslationService>(std::move(setup));
    }

    // The chat requests the stand-in has answered so far.
    std::size_t chatRequestCount() const {
        std::size_t count = 0;
        for (const nlohmann::json& record : sandbox.logRecords("request"))
            count += record["path"] == "/v1/chat/completions" ? 1 : 0;
        return count;
    }

    std::string logText() {
        EXPECT_TRUE(logger.waitUntilWritten(std::chrono::seconds(5)));
        std::ifstream file(logger.fileURL());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static OCRParagraph paragraph(std::string text, TranslationBlockKind kind = TranslationBlockKind::paragraph) {
        OCRParagraph result;
        result.text = std::move(text);
        result.boundingBox = {0.1, 0.2, 0.3, 0.05};
        result.lineCount = 2;
        result.kind = kind;
        result.confidence = 0.9f;
        result.backgroundColor = {1, 1, 1, 1};
        result.foregroundColor = {0.1, 0.1, 0.1, 1};
        result.isLightBackgroundPage = true;
        return result;
    }

    // A context whose only rule replaces `from` by `to` in finished translations.
    static TranslationContext replacingContext(const std::string& from, const std::string& to) {
        TranslationContext context;
        context.postProcessing.grammarCheckEnabled = false;
        context.postProcessing.scriptEnabled = false;
        context.postProcessing.aiPromptEnabled = false;
        context.postProcessing.keywordReplacementEnabled = true;
        context.postProcessing.replacements = {KeywordReplacement{Uuid::random(), from, to}};
        return context;
    }

    TemporaryDirectory directory;
    UserDefaults defaults{std::filesystem::path(directory.path()) / "NorvaleRealtimeWindow.json"};
    DebugLogger logger{{std::filesystem::path(directory.path()) / "logs", true, false}};
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
};

} // namespace norvale::testing
