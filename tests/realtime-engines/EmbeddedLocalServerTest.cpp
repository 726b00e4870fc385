// Finding, adopting and starting the embedded engine's shared llama-server.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "common/localserver/LocalServerHealth.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using Error = Engine::EmbeddedLLMError;
using testing::LocalServerSandbox;
using testing::ScopedEnvironment;
using Tier = TranslationModelTier;

bool processHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string contents;
    // Without a readable stat entry the process is gone and has been reaped.
    if (!std::getline(stat, contents))
        return true;
    // The program name stands in parentheses and may itself hold spaces or brackets, so the search
    // runs from the end. In "123 (llama-server) Z 1" the bracket is at index 17 and the state
    // letter at 19. Z is a zombie, which has exited but not been reaped, and counts as ended; so
    // does a line too short to hold a state.
    const std::size_t close = contents.rfind(')');
    return close == std::string::npos || close + 2 >= contents.size() || contents[close + 2] == 'Z';
}

// Catches the engine's own error type; anything else thrown passes through and fails the test by
// itself. The value returned after a missing throw just satisfies the signature, as the failure is
// already recorded.
template <class Body> Error::Kind engineErrorKind(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no engine error was thrown";
    return Error::Kind::unavailable;
}

class EmbeddedLocalServerTest : public ::testing::Test {
protected:
    // Runs before the test body, so engines created there already see the sandbox's settings.
    EmbeddedLocalServerTest() { sandbox.applyToThisProcess(); }

    std::filesystem::path models() const { return sandbox.runtimeRoot() / "models"; }
    // Recreates the folder after removing it, so that the search meets an existing but empty
    // folder and finds just what the test writes next.
    void emptyRuntimeModels() const {
        std::filesystem::remove_all(models());
        std::filesystem::create_directories(models());
    }

    LocalServerSandbox sandbox;
};

TEST_F(EmbeddedLocalServerTest, ReadsPortVariablesTrimmedInOrderWithinRange) {
    {
        // 70000 is beyond the highest port, 65535, so the lookup moves on to the shared variable
        // and trims the spaces round 40000.
        ScopedEnvironment basic("NORVALE_BASIC_LLM_PORT", "70000");
        ScopedEnvironment shared("NORVALE_LLM_PORT", " 40000 ");
        EXPECT_EQ(Engine::serverPort(Tier::basic), 40000);
        // 80 is a valid port number but below the accepted range, so the advanced tier falls back
        // to its default.
        ScopedEnvironment advanced("NORVALE_ADVANCED_LLM_PORT", "80");
        EXPECT_EQ(Engine::serverPort(Tier::advanced), 32549); // the shared variable is the basic tier's only
    }
    // The nullopt removes the variable, and the shared one ended with the block above, so the
    // basic tier is left with its default.
    ScopedEnvironment basic("NORVALE_BASIC_LLM_PORT", std::nullopt);
    // A leading plus sign is accepted as part of the number.
    ScopedEnvironment advanced("NORVALE_ADVANCED_LLM_PORT", "+40100");
    EXPECT_EQ(Engine::serverPort(Tier::basic), 32548);
    EXPECT_EQ(Engine::serverPort(Tier::advanced), 40100);
}

TEST_F(EmbeddedLocalServerTest, FindsModelFilesInTheSearchOrder) {
    const std::filesystem::path runtime = sandbox.runtimeRoot();
    const std::filesystem::path elsewhere = sandbox.home() / "elsewhere.gguf";
    // Ten bytes are enough here because a file named by a variable isn't held to the size check
    // that rejects the 1024-byte file further down.
    LocalServerSandbox::writeModelFile(elsewhere, 10, "GGUF");

    // The first set variable decides alone: a missing file there sends the search to the folders.
    {
        ScopedEnvironment first("NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", "/nonexistent/model.gguf");
        ScopedEnvironment second("NORVALE_NATIVE_TRANSLATOR_MODEL", elsewhere.string());
        EXPECT_EQ(Engine::locateModelFile(runtime, Tier::basic), models() / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");
    }
    // Any existing file named by the variable is taken as it is.
    {
        ScopedEnvironment second("NORVALE_NATIVE_TRANSLATOR_MODEL", elsewhere.string());
        EXPECT_EQ(Engine::locateModelFile(runtime, Tier::basic), elsewhere);
    }
    // A usable preferred file in the application-support folder comes before the runtime's.
    const std::filesystem::path supportModels =
        sandbox.home() / ".local/share/Norvale/NativeRuntime/models";
    std::filesystem::create_directories(supportModels);
    LocalServerSandbox::writeModelFile(supportModels / "Qwen_Qwen3-1.7B-Q4_K_M.gguf", 1024, "GGUF"); // too small
    EXPECT_EQ(Engine::locateModelFile(runtime, Tier::advanced), models() / "Qwen_Qwen3-1.7B-Q4_K_M.gguf");
    // Replaces the small file at the same path with one of the helper's default size, so size is
    // the one thing that changes the outcome.
    LocalServerSandbox::writeModelFile(supportModels / "Qwen_Qwen3-1.7B-Q4_K_M.gguf");
    EXPECT_EQ(Engine::locateModelFile(runtime, Tier::advanced), supportModels / "Qwen_Qwen3-1.7B-Q4_K_M.gguf");
    // This folder is searched before the runtime's, so its file would win the remaining checks if
    // it stayed.
    std::filesystem::remove_all(supportModels);

    // The scan takes the first matching name in order.
    emptyRuntimeModels();
    // The b file is written before the a file, so the expected result can't come from creation
    // order.
    LocalServerSandbox::writeModelFile(models() / "Qwen3-1.7B-Q4_K_M-b.gguf");
    LocalServerSandbox::writeModelFile(models() / "Qwen3-1.7B-Q4_K_M-a.gguf");
    LocalServerSandbox::writeModelFile(models() / "Qwen3-1.7B-Q8_0.gguf");
    EXPECT_EQ(Engine::locateModelFile(runtime, Tier::advanced), models() / "Qwen3-1.7B-Q4_K_M-a.gguf");

    // Any GGUF file serves the basic tier, never the advanced one.
    emptyRuntimeModels();
    // The upper-case extension shows that the suffix is matched without regard to case.
    LocalServerSandbox::writeModelFile(models() / "my-model.GGUF");
    EXPECT_EQ(Engine::locateModelFile(runtime, Tier::basic), models() / "my-model.GGUF");
    try {
        Engine::locateModelFile(runtime, Tier::advanced);
        ADD_FAILURE() << "the advanced tier took a file without its size hint";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::unavailable);
        EXPECT_EQ(error.detail(), "高级翻译模型 GGUF model not found in " + models().string());
    }
}

TEST_F(EmbeddedLocalServerTest, WithoutRuntimeTheEngineIsUnavailable) {
    // The sandbox's home folder has no bin/llama-server, so the lookup fails there.
    ScopedEnvironment directory("NORVALE_NATIVE_TRANSLATOR_DIR", sandbox.home().string());
    Engine engine;
    try {
        engine.prepareServer(Tier::basic);
        ADD_FAILURE() << "a server was prepared without a runtime";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Embedded translator unavailable: NativeRuntime/bin/llama-server not found");
    }
    EXPECT_FALSE(engine.port());
    // An empty start log shows that the engine gave up before launching anything.
    EXPECT_TRUE(sandbox.logRecords("start").empty());
}

TEST_F(EmbeddedLocalServerTest, StartsOneSharedServerThatOutlivesTheEngine) {
    Engine first;
    first.prepareServer(Tier::basic);
    EXPECT_EQ(first.port(), sandbox.basicPort());
    EXPECT_TRUE(first.serverIsReady());
    EXPECT_EQ(first.activeModelTier(), Tier::basic);

    const std::vector<nlohmann::json> starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0]["argumentsValid"].get<bool>());
    const std::vector<std::string> argv = starts[0]["argv"].get<std::vector<std::string>>();
    // Arguments are checked by position, so adding or reordering one in the engine means updating
    // these indexes.
    ASSERT_EQ(argv.size(), 23u);
    EXPECT_EQ(argv[1], (models() / "Qwen_Qwen3-0.6B-Q4_K_M.gguf").string());
    EXPECT_EQ(argv[3], "norvale");
    EXPECT_EQ(argv[7], std::to_string(sandbox.basicPort()));
    EXPECT_EQ(starts[0]["cwd"], (sandbox.runtimeRoot() / "bin").string());
    EXPECT_EQ(starts[0]["env"]["TOKENIZERS_PARALLELISM"], "false");
    EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), starts[0]["pid"].get<pid_t>());
    // The lock file stays on disk after the start is over.
    EXPECT_TRUE(std::filesystem::exists(sandbox.runDirectory() / "local-basic.lock"));

    // Letting go never stops the server; another engine adopts it without starting one.
    first.stop();
    EXPECT_FALSE(first.port());
    EXPECT_FALSE(first.serverIsReady());
    // Asks the port directly, since the engine no longer holds one.
    EXPECT_TRUE(isLocalServerHealthy(sandbox.basicPort()));
    Engine second;
    second.prepareServer(Tier::basic);
    EXPECT_EQ(second.port(), sandbox.basicPort());
    second.prepareServer(Tier::basic); // the ready engine only probes
    EXPECT_EQ(sandbox.logRecords("start").size(), 1u);

    // Another tier has its own server; the first one keeps running.
    second.switchModelTier(Tier::advanced);
    EXPECT_FALSE(second.port());
    second.prepareServer(Tier::advanced);
    EXPECT_EQ(second.port(), sandbox.advancedPort());
    EXPECT_EQ(second.activeModelTier(), Tier::advanced);
    // The log covers the whole test: one start for the basic tier and one for the advanced.
    EXPECT_EQ(sandbox.logRecords("start").size(), 2u);
    EXPECT_TRUE(isLocalServerHealthy(sandbox.basicPort()));
}

TEST_F(EmbeddedLocalServerTest, SwitchingToTheSameTierOrWithoutServerChangesNothing) {
    Engine idle;
    idle.switchModelTier(Tier::advanced);
    // An engine that has no server doesn't remember the requested tier.
    EXPECT_FALSE(idle.activeModelTier());

    Engine engine;
    engine.prepareServer(Tier::basic);
    engine.switchModelTier(Tier::basic);
    // The port is still there without a second prepareServer, so the switch didn't let go of the
    // server.
    EXPECT_EQ(engine.port(), sandbox.basicPort());
    EXPECT_TRUE(engine.serverIsReady());
}

TEST_F(EmbeddedLocalServerTest, EnginesPreparingAtOnceStartExactlyOneServer) {
    // The delay keeps the server unhealthy while both engines arrive, so the later one has to wait
    // for the start in progress and can't simply adopt a finished server.
    ScopedEnvironment slow("STAND_IN_LLAMA_STARTUP_DELAY_MS", "400");
    Engine first;
    Engine second;
    std::thread other([&] { second.prepareServer(Tier::basic); });
    first.prepareServer(Tier::basic);
    // Joining first makes it safe to read the second engine's port from this thread.
    other.join();
    EXPECT_EQ(first.port(), sandbox.basicPort());
    EXPECT_EQ(second.port(), sandbox.basicPort());
    EXPECT_EQ(sandbox.logRecords("start").size(), 1u);
}

TEST_F(EmbeddedLocalServerTest, AdoptsAHealthyServerWithoutTakingTheLock) {
    Engine starter;
    starter.prepareServer(Tier::basic);
    // The first start left this file behind. Once it is removed, its absence at the end shows that
    // adopting didn't go through the lock.
    std::filesystem::remove(sandbox.runDirectory() / "local-basic.lock");

    Engine engine;
    engine.prepareServer(Tier::basic);
    EXPECT_EQ(engine.port(), sandbox.basicPort());
    EXPECT_FALSE(std::filesystem::exists(sandbox.runDirectory() / "local-basic.lock"));
}

TEST_F(EmbeddedLocalServerTest, StopsAServerThatDoesNotBecomeHealthyInTime) {
    ScopedEnvironment unhealthy("STAND_IN_LLAMA_NEVER_HEALTHY", "1");
    Engine engine(Engine::Options{.startupLimit = std::chrono::milliseconds(700), .guards = {}});
    EXPECT_EQ(engineErrorKind([&] { engine.prepareServer(Tier::basic); }), Error::Kind::timedOut);
    EXPECT_FALSE(engine.port());
    EXPECT_FALSE(engine.serverIsReady());
    const std::optional<pid_t> pid = sandbox.pidFromPIDFile("local-basic");
    ASSERT_TRUE(pid); // the pid file of the failed server stays
    // Checked without waiting: the process must have ended by the time prepareServer throws.
    EXPECT_TRUE(processHasEnded(*pid));
}

TEST_F(EmbeddedLocalServerTest, ReportsAServerThatExitsBeforeItIsHealthy) {
    ScopedEnvironment exits("STAND_IN_LLAMA_EXIT_AT_ONCE", "1");
    Engine engine;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engineErrorKind([&] { engine.prepareServer(Tier::basic); }), Error::Kind::serverExited);
    // The bound separates noticing the exit from sitting out a long health wait; the kind alone
    // wouldn't show the delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The pid file was written although the server was gone almost at once.
    EXPECT_TRUE(sandbox.pidFromPIDFile("local-basic"));
    EXPECT_FALSE(engine.port());
}

TEST_F(EmbeddedLocalServerTest, CancellingTheHealthWaitStopsTheServer) {
    // The server needs 20 s to become healthy and the stop comes after 400 ms, so it lands in the
    // middle of the health wait.
    ScopedEnvironment slow("STAND_IN_LLAMA_STARTUP_DELAY_MS", "20000");
    Engine engine;
    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancel.request_stop();
    });
    EXPECT_THROW(engine.prepareServer(Tier::basic, cancel.get_token()), CancellationError);
    // The thread uses the stop source by reference and must be joined before either is destroyed.
    canceller.join();
    const std::optional<pid_t> pid = sandbox.pidFromPIDFile("local-basic");
    ASSERT_TRUE(pid);
    // Cancelling has to end the server this engine started, unlike stop(), which leaves a shared
    // one running.
    EXPECT_TRUE(processHasEnded(*pid));
    EXPECT_FALSE(engine.port());
}

} // namespace
} // namespace norvale
