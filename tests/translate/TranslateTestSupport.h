// Shared set-up of the translate tests: a private home folder and none of the user's keys or switches.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvale::testing {

// Variables the translate flow reads that a developer machine may have set.
inline const char* const translateEnvironmentVariables[] = {"SILICONFLOW_API_KEY",
                                                            "NORVALE_SILICONFLOW_API_KEY",
                                                            "DEEPL_API_KEY",
                                                            "NORVALE_DEEPL_API_KEY",
                                                            "OPENAI_API_KEY",
                                                            "NORVALE_OPENAI_API_KEY",
                                                            "OPENAPI_API_KEY",
                                                            "NORVALE_OPENAPI_API_KEY",
                                                            "ANTHROPIC_API_KEY",
                                                            "CLAUDE_API_KEY",
                                                            "NORVALE_CLAUDE_API_KEY",
                                                            "OPENROUTER_API_KEY",
                                                            "NORVALE_OPENROUTER_API_KEY",
                                                            "YOUDAO_APP_KEY",
                                                            "YOUDAO_APP_SECRET",
                                                            "YOUDAO_APP_ID",
                                                            "YOUDAO_API_KEY",
                                                            "YOUDAO_API_SECRET",
                                                            "NORVALE_YOUDAO_APP_KEY",
                                                            "NORVALE_YOUDAO_APP_SECRET",
                                                            "NORVALE_YOUDAO_APP_ID",
                                                            "NORVALE_YOUDAO_API_SECRET",
                                                            "NORVALE_ENGINE_IDS",
                                                            "NORVALE_ENABLE_REASONING",
                                                            "NORVALE_DEBUG",
                                                            "NORVALE_OFFICIAL_TRANSLATION_API_URL",
                                                            "NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL",
                                                            "NORVALE_TRANSLATION_API_URL"};

// Each test starts with HOME in a fresh folder and the variables above removed.
class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", home.path().c_str(), 1);
        for (const char* name : translateEnvironmentVariables)
            unsetenv(name);
    }

    // The same clean environment for a backend process.
    std::map<std::string, std::optional<std::string>> processEnvironment() const {
        std::map<std::string, std::optional<std::string>> environment{{"HOME", home.path()}};
        for (const char* name : translateEnvironmentVariables)
            environment[name] = std::nullopt;
        return environment;
    }

    TemporaryDirectory home;
};

// The built-in runtime with every outside endpoint on a closed loopback port, so that no test can reach
// a real service by accident; tests point single endpoints at their stand-in servers.
inline SiliconFlowTranslationRuntime loopbackOnlyRuntime() {
    SiliconFlowTranslationRuntime runtime;
    runtime.baseURL = "http://127.0.0.1:9/v1/chat/completions";
    runtime.youdaoURL = "http://127.0.0.1:9/api";
    runtime.deeplFreeURL = runtime.deeplProURL = "http://127.0.0.1:9/v2/translate";
    return runtime;
}

inline BackendProviderConfig providerConfig(std::string id, std::string providerId) {
    BackendProviderConfig config;
    config.id = std::move(id);
    config.providerId = std::move(providerId);
    return config;
}

// Runs "translate_stream" with the request in the given environment and decodes every output line
// on its own; a line that does not decode fails the test.
inline std::vector<TranslationStreamEvent>
runTranslateStream(const BackendRequest& request, std::map<std::string, std::optional<std::string>> environment) {
    ProcessOptions options;
    options.arguments = {"translate_stream"};
    options.standardInput = encodeJson(request) + "\n";
    options.environment = std::move(environment);
    const auto result = runProcess(builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::vector<TranslationStreamEvent> events;
    for (const std::string& line : result.outputLines()) {
        std::string error;
        auto event = decodeJson<TranslationStreamEvent>(line, error);
        EXPECT_TRUE(event.has_value()) << line << ": " << error;
        if (event)
            events.push_back(std::move(*event));
    }
    return events;
}

} // namespace norvale::testing
