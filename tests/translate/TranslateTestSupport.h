// Shared set-up of the translate tests: a private home folder and none of the user's keys or switches.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ProviderKeyVariables.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvale::testing {

// Variables besides the provider keys that the translate flow reads and a developer machine may have set.
inline const char* const translateSwitchVariables[] = {"NORVALE_ENGINE_IDS",
                                                       "NORVALE_ENABLE_REASONING",
                                                       "NORVALE_DEBUG",
                                                       "NORVALE_OFFICIAL_TRANSLATION_API_URL",
                                                       "NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL",
                                                       "NORVALE_TRANSLATION_API_URL"};

// Each test starts with HOME in a fresh folder (put back afterwards) and without the provider keys and
// the variables above.
class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : providerKeyVariables)
            unsetenv(name);
        for (const char* name : translateSwitchVariables)
            unsetenv(name);
    }

    // The same clean environment for a backend process.
    std::map<std::string, std::optional<std::string>> processEnvironment() const {
        std::map<std::string, std::optional<std::string>> environment{{"HOME", home.path()}};
        for (const char* name : providerKeyVariables)
            environment[name] = std::nullopt;
        for (const char* name : translateSwitchVariables)
            environment[name] = std::nullopt;
        return environment;
    }

    TemporaryDirectory home;
    ScopedEnvironment homeVariable{"HOME", home.path()};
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
