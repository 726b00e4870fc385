// "translate" with a local engine, end to end: the backend program, a runtime folder holding the stand-in
// server, and the server it starts.
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LocalServerSandbox;
using testing::ProcessOptions;

TEST(LocalTranslateCommandTest, LocalEngineTranslatesThroughTheServerItStarts) {
    LocalServerSandbox sandbox;
    ProcessOptions options;
    options.arguments = {"translate"};
    options.standardInput = R"({"sourceText":"hello world","engineIds":["local-basic"]})"
                            "\n";
    options.environment = sandbox.environment();
    options.environment["STAND_IN_LLAMA_ECHO"] = "1";
    options.timeout = std::chrono::seconds(60);
    auto result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);

    // Whatever the reply says, the server this run started is stopped by its pid before the test ends.
    auto starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u) << result.standardError;
    const pid_t pid = starts[0]["pid"].get<pid_t>();
    EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), pid);
    EXPECT_TRUE(LocalServerSandbox::isRunning(pid)) << "the server outlives the backend for the next request";
    sandbox.stopServers();
    EXPECT_FALSE(LocalServerSandbox::isRunning(pid)) << "the server is still running";

    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    auto lines = result.outputLines();
    ASSERT_EQ(lines.size(), 1u) << result.standardOutput;
    json reply = json::parse(lines[0]);
    ASSERT_EQ(reply["results"].size(), 1u);
    const json& local = reply["results"][0];
    EXPECT_EQ(local["id"], "local-basic");
    EXPECT_EQ(local["name"], "离线基础模型");
    EXPECT_EQ(local["isAvailable"], true) << local.dump();
    EXPECT_EQ(local["statusText"], "已完成");
    EXPECT_EQ(local["translatedText"], "hello world"); // the stand-in answers each segment with itself
    EXPECT_EQ(reply["translatedText"], "hello world");
    EXPECT_EQ(reply["statusText"], "已完成 1 个翻译结果。");
    EXPECT_EQ(reply["results"], reply["engineResults"]);
    EXPECT_EQ(sandbox.logRecords("request").empty(), false);
}

} // namespace
} // namespace norvale
