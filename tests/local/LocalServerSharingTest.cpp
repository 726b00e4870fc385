// Starting and sharing a tier's llama-server through "prewarm_local_models", against the stand-in.
#include "backend/local/LocalModelPrewarm.h"
#include "common/localserver/LocalServerHealth.h"
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LocalServerSandbox;
using testing::ProcessOptions;

json runPrewarm(const LocalServerSandbox& sandbox, const std::string& request = "{}",
                const std::map<std::string, std::optional<std::string>>& extraEnvironment = {}) {
    ProcessOptions options;
    options.arguments = {"prewarm_local_models"};
    options.standardInput = request + "\n";
    options.environment = sandbox.environment();
    for (const auto& [name, value] : extraEnvironment)
        options.environment[name] = value;
    auto result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    auto lines = result.outputLines();
    EXPECT_EQ(lines.size(), 1u);
    // Parsing without exceptions lets bad output show up as failed expectations in the calling
    // test instead of ending it here.
    return lines.empty() ? json() : json::parse(lines[0], nullptr, false);
}

// The complete command line in its exact order, since callers compare the whole list. The tuning
// test replaces entries by index, 9 for the context size and 13 for the threads, so an option
// added before those shifts them.
std::vector<std::string> expectedArguments(const LocalServerSandbox& sandbox, int port, const std::string& model) {
    return {"--model",
            (sandbox.runtimeRoot() / "models" / model).string(),
            "--alias",
            "norvale",
            "--host",
            "127.0.0.1",
            "--port",
            std::to_string(port),
            "--ctx-size",
            "2048",
            "--parallel",
            "1",
            "--threads",
            "4",
            "--gpu-layers",
            "0",
            "--reasoning",
            "off",
            "--timeout",
            "30",
            "--sleep-idle-seconds",
            "300",
            "--no-ui"};
}

// Signal 0 delivers nothing and only asks whether the pid can be signalled. A child that has ended
// but was not yet waited for still counts as existing, which the timeout test relies on.
bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

TEST(LocalServerSharingTest, PrewarmStartsAServerThatOutlivesTheBackend) {
    LocalServerSandbox sandbox;
    json reply = runPrewarm(sandbox);
    EXPECT_EQ(reply["statusText"], "本地模型预热完成：1/1");
    ASSERT_EQ(reply["results"].size(), 1u);
    // Comparing the whole object also rejects unexpected keys.
    EXPECT_EQ(reply["results"][0], json({{"id", "local-basic"},
                                         {"name", "离线基础模型"},
                                         {"isAvailable", true},
                                         {"statusText", "已预热"},
                                         {"port", sandbox.basicPort()}}));

    // The backend has exited; the server keeps answering.
    EXPECT_TRUE(isLocalServerHealthy(sandbox.basicPort()));

    auto starts = sandbox.logRecords("start");
    // An assertion, because the checks below index the first record.
    ASSERT_EQ(starts.size(), 1u);
    const json& start = starts[0];
    EXPECT_EQ(start["argv"].get<std::vector<std::string>>(),
              expectedArguments(sandbox, sandbox.basicPort(), "Qwen_Qwen3-0.6B-Q4_K_M.gguf"));
    EXPECT_EQ(start["cwd"], (sandbox.runtimeRoot() / "bin").string());
    EXPECT_EQ(start["env"]["TOKENIZERS_PARALLELISM"], "false");
    // A descriptor inherited from the backend would stay open for as long as the server lives, and
    // with the lock file that would keep the lock held.
    EXPECT_EQ(start["openDescriptors"], json::array()) << "the server inherited descriptors";
    EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), start["pid"].get<pid_t>());
    EXPECT_TRUE(processExists(start["pid"].get<pid_t>()));

    const auto lockPath = sandbox.runDirectory() / "local-basic.lock";
    struct stat status {};
    ASSERT_EQ(::stat(lockPath.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The running server holds no copy of the lock.
    int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // A flock belongs to the open file, so this separate open would conflict with any other
    // holder, even one in the server. LOCK_NB makes that a failure instead of a hang. The close
    // that follows releases the lock again, which the next prewarm needs.
    EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
    ::close(descriptor);

    // A second prewarm adopts the running server: nothing new is started.
    json again = runPrewarm(sandbox);
    EXPECT_EQ(again["results"][0]["isAvailable"], true);
    EXPECT_EQ(sandbox.logRecords("start").size(), 1u);
}

TEST(LocalServerSharingTest, TuningVariablesArePassedAsFoundEvenWhenEmpty) {
    LocalServerSandbox sandbox;
    // An empty context and the word "two" are not usable numbers, but they must reach the server
    // unchanged rather than be replaced by defaults or dropped.
    json reply = runPrewarm(sandbox, R"({"engineIds":["local-advanced"]})",
                            {{"NORVALE_LLM_CONTEXT", ""}, {"NORVALE_LLM_THREADS", "two"}, {"NORVALE_LLM_PORT", "1"}});
    ASSERT_EQ(reply["results"].size(), 1u);
    // NORVALE_LLM_PORT was set to 1, yet the advanced tier still reports the port the sandbox gave
    // it.
    EXPECT_EQ(reply["results"][0]["port"], sandbox.advancedPort());
    auto starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u);
    auto expected = expectedArguments(sandbox, sandbox.advancedPort(), "Qwen_Qwen3-1.7B-Q4_K_M.gguf");
    expected[9] = "";
    expected[13] = "two";
    EXPECT_EQ(starts[0]["argv"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(sandbox.pidFromPIDFile("local-advanced"), starts[0]["pid"].get<pid_t>());
}

TEST(LocalServerSharingTest, TwoPrewarmsAtOnceStartExactlyOneServer) {
    LocalServerSandbox sandbox;
    // The delay keeps the first server in its startup long enough for the two backends to overlap.
    // Without it, one could finish before the other looks, and the test would only show adoption
    // of a running server.
    const std::map<std::string, std::optional<std::string>> slowStart{{"STAND_IN_LLAMA_STARTUP_DELAY_MS", "400"}};
    json first, second;
    std::thread other([&] { second = runPrewarm(sandbox, "{}", slowStart); });
    first = runPrewarm(sandbox, "{}", slowStart);
    // The thread writes second through a reference, so it must be joined before second is read.
    other.join();
    EXPECT_EQ(first["statusText"], "本地模型预热完成：1/1");
    EXPECT_EQ(second["statusText"], "本地模型预热完成：1/1");
    EXPECT_EQ(sandbox.logRecords("start").size(), 1u);
}

// One way to make a start fail. breakIt changes the sandbox's files and environment changes the
// server's behaviour, for the failing run only. The expected text is a function because it may
// contain the path of a sandbox that does not exist until the case runs.
struct FailureCase {
    const char* name;
    std::function<void(const LocalServerSandbox&)> breakIt;
    std::map<std::string, std::optional<std::string>> environment;
    std::function<std::string(const LocalServerSandbox&)> expectedStatus;
};

TEST(LocalServerSharingTest, EachStartFailureGivesItsTextAndDoesNotBlockTheNextPrewarm) {
    const FailureCase cases[] = {
        {"runtime not found",
         [](const LocalServerSandbox& sandbox) {
             // Renamed rather than deleted, so that the same sandbox can be mended afterwards.
             std::filesystem::rename(sandbox.runtimeRoot() / "bin", sandbox.runtimeRoot() / "bin-away");
         },
         {},
         [](const LocalServerSandbox&) { return "本地模型不可用：NativeRuntime/bin/llama-server not found"; }},
        {"model not found",
         [](const LocalServerSandbox& sandbox) {
             std::filesystem::rename(sandbox.runtimeRoot() / "models", sandbox.runtimeRoot() / "models-away");
         },
         {},
         [](const LocalServerSandbox& sandbox) {
             return "本地模型不可用：离线基础模型 GGUF model not found in " +
                    (sandbox.runtimeRoot() / "models").string();
         }},
        {"server exits at start",
         [](const LocalServerSandbox&) {},
         {{"STAND_IN_LLAMA_EXIT_AT_ONCE", "1"}},
         [](const LocalServerSandbox&) { return "本地模型服务已退出。"; }},
    };
    for (const FailureCase& example : cases) {
        SCOPED_TRACE(example.name);
        // A new sandbox for each case keeps a server or leftover file from one failure out of the
        // next.
        LocalServerSandbox sandbox;
        example.breakIt(sandbox);
        json failed = runPrewarm(sandbox, "{}", example.environment);
        EXPECT_EQ(failed["statusText"], "本地模型预热完成：0/1");
        // The failed entry has no port key at all; the whole comparison would reject even a null
        // one.
        EXPECT_EQ(failed["results"][0], json({{"id", "local-basic"},
                                              {"name", "离线基础模型"},
                                              {"isAvailable", false},
                                              {"statusText", example.expectedStatus(sandbox)}}));

        // Mend what was broken: the next prewarm takes the lock and starts the server.
        if (std::filesystem::exists(sandbox.runtimeRoot() / "bin-away"))
            std::filesystem::rename(sandbox.runtimeRoot() / "bin-away", sandbox.runtimeRoot() / "bin");
        if (std::filesystem::exists(sandbox.runtimeRoot() / "models-away"))
            std::filesystem::rename(sandbox.runtimeRoot() / "models-away", sandbox.runtimeRoot() / "models");
        // Runs without the case's environment, which is what mends the case where the server exits
        // at once.
        json mended = runPrewarm(sandbox);
        EXPECT_EQ(mended["statusText"], "本地模型预热完成：1/1");
    }
}

// Runs in this process so that the startup limit can be passed as an argument, 600 ms here. That
// also makes this process the server's parent, so a server that was stopped but not waited for
// would still be visible to processExists.
TEST(LocalServerSharingTest, StartupTimeOutStopsTheServerAndKeepsItsPidFile) {
    LocalServerSandbox sandbox;
    sandbox.applyToThisProcess();
    ::setenv("STAND_IN_LLAMA_NEVER_HEALTHY", "1", 1);
    const auto began = std::chrono::steady_clock::now();
    // The variable set above is inherited by the server started here. It is cleared straight after
    // the call, so the second prewarm gets a server that becomes healthy.
    LocalModelPrewarmResponse reply = prewarmLocalModels(std::nullopt, std::chrono::milliseconds(600));
    const auto waited = std::chrono::steady_clock::now() - began;
    ::unsetenv("STAND_IN_LLAMA_NEVER_HEALTHY");

    ASSERT_EQ(reply.results.size(), 1u);
    EXPECT_FALSE(reply.results[0].isAvailable);
    EXPECT_EQ(reply.results[0].statusText, "本地模型启动超时。");
    EXPECT_FALSE(reply.results[0].port.has_value());
    // Only a lower bound: the wait must not be given up early, but a slow machine may take longer.
    EXPECT_GE(waited, std::chrono::milliseconds(600));

    auto starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u);
    const pid_t pid = starts[0]["pid"].get<pid_t>();
    // The pid file still names the stopped server, so its presence does not prove that one is
    // running.
    EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), pid);
    EXPECT_FALSE(processExists(pid)) << "the timed-out server was not stopped and reaped";

    // Starts with that outdated pid file in place and must still bring up a server.
    LocalModelPrewarmResponse mended = prewarmLocalModels(std::nullopt, std::chrono::milliseconds(5000));
    EXPECT_EQ(mended.statusText, "本地模型预热完成：1/1");
}

TEST(LocalServerSharingTest, StandInRefusesAnUnknownOption) {
    LocalServerSandbox sandbox;
    ProcessOptions options;
    options.arguments = {"--model", "x", "--verbose"};
    options.environment = sandbox.environment();
    auto result = testing::runProcess((sandbox.runtimeRoot() / "bin" / "llama-server").string(), options);
    EXPECT_EQ(result.exitStatus, 2);
}

TEST(LocalModelPrewarmTest, PicksTheRequestedLocalTiers) {
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        List engineIds;
        std::vector<std::string> expected;
    };
    // A missing list, an empty one and one with only blank entries all mean the basic tier.
    // Otherwise names must match exactly, without trimming or case folding, so " local-basic"
    // selects nothing, and having a non-blank entry it does not fall back to the default either.
    // The result is in tier order without duplicates, whatever the request's order.
    const Case cases[] = {
        {std::nullopt, {"local-basic"}},
        {List{std::vector<std::string>{}}, {"local-basic"}},
        {List{std::vector<std::string>{" ", "\n"}}, {"local-basic"}},
        {List{std::vector<std::string>{"local-advanced", "local-basic", "local-advanced"}},
         {"local-basic", "local-advanced"}},
        {List{std::vector<std::string>{"official-google"}}, {}},
        {List{std::vector<std::string>{" local-basic"}}, {}},
        {List{std::vector<std::string>{"LOCAL-BASIC", "local-advanced"}}, {"local-advanced"}},
    };
    for (const Case& example : cases)
        EXPECT_EQ(prewarmEngineList(example.engineIds), example.expected);
}

// Naming only other engines is not an error: the summary counts 0/0. No sandbox is needed because
// no tier is selected to start.
TEST(LocalModelPrewarmTest, NoLocalTierGivesAnEmptySummary) {
    LocalModelPrewarmResponse reply = prewarmLocalModels(std::vector<std::string>{"official-google"});
    EXPECT_EQ(reply.statusText, "本地模型预热完成：0/0");
    EXPECT_TRUE(reply.results.empty());
}

} // namespace
} // namespace norvale
