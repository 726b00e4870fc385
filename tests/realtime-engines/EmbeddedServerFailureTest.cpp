// The embedded engine's shared server failing under it: killed in the middle of a streamed answer, answering
// garbage or closing the connection mid-answer. The translation fails with an error, the next one gets a working
// server, and no ended server is left behind as a zombie of this long-lived program.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "tests/realtime-engines/TestPromptEchoGuards.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using nlohmann::json;
using testing::LocalServerSandbox;
using testing::ScopedEnvironment;
using Tier = TranslationModelTier;

constexpr const char* sourceText = "The quick brown fox jumps over the lazy dog.";

// Gone entirely: not running and not waiting to be reaped either.
bool processIsGone(pid_t pid) {
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

class EmbeddedServerFailureTest : public ::testing::Test {
protected:
    EmbeddedServerFailureTest() { sandbox.applyToThisProcess(); }

    // The text of what the streamed translation threw, or "" when it returned.
    std::string streamingFailure() {
        try {
            engine.translateStreaming(sourceText, nullptr, [](const std::string&) {});
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // The next translation starts a new server, since the one bound to the engine is gone or broken.
    void expectNextTranslationWorks(std::size_t expectedStarts) {
        engine.prepareServer(Tier::basic);
        EXPECT_EQ(engine.translateStreaming(sourceText, nullptr, [](const std::string&) {}),
                  std::string("译") + sourceText);
        const auto starts = sandbox.logRecords("start");
        ASSERT_EQ(starts.size(), expectedStarts);
        EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), starts.back()["pid"].get<pid_t>());
    }

    LocalServerSandbox sandbox;
    Engine engine{
        Engine::Options{.startupLimit = std::chrono::milliseconds(25000), .guards = testing::testPromptEchoGuards()}};
};

TEST_F(EmbeddedServerFailureTest, ServerKilledMidStreamFailsTheTranslationAndIsReplacedAndReaped) {
    pid_t killed = 0;
    {
        ScopedEnvironment stall("STAND_IN_LLAMA_STALL_AFTER_BYTES", "400");
        engine.prepareServer(Tier::basic);
        std::future<std::string> failure = std::async(std::launch::async, [this] { return streamingFailure(); });
        std::vector<json> stalled;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((stalled = sandbox.logRecords("stalled")).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(stalled.size(), 1u) << "the stream never reached its middle";
        killed = stalled[0]["pid"].get<pid_t>();
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        EXPECT_NE(failure.get(), "") << "the translation of a killed server succeeded";
    }
    expectNextTranslationWorks(2);
    EXPECT_TRUE(processIsGone(killed)) << "the killed server was left as a zombie";
}

TEST_F(EmbeddedServerFailureTest, BrokenAnswersFailTheTranslationWithoutHarmingTheNextOne) {
    const std::pair<const char*, const char*> faults[] = {
        {"STAND_IN_LLAMA_GARBAGE", "1"},
        {"STAND_IN_LLAMA_CUT_AFTER_BYTES", "400"},
        {"STAND_IN_LLAMA_CUT_AFTER_BYTES", "0"},
    };
    std::size_t starts = 0;
    for (const auto& [name, value] : faults) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        {
            ScopedEnvironment fault(name, value);
            engine.stop();
            sandbox.stopServers();
            engine.prepareServer(Tier::basic);
            ++starts;
            EXPECT_NE(streamingFailure(), "");
        }
        engine.stop();
        sandbox.stopServers();
        expectNextTranslationWorks(++starts);
    }
}

} // namespace
} // namespace norvale
