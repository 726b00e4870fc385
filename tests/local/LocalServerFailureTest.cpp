// A local server that fails under the backend: killed in the middle of a streamed answer, answering garbage or closing
// the connection mid-answer. Each run still ends with one result for the engine and the final line, and the next
// request gets a working server again.
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LocalServerSandbox;
using testing::ProcessOptions;
using testing::ProcessResult;

constexpr const char* sourceText = "The quick brown fox jumps over the lazy dog.";

ProcessOptions streamOptions(const LocalServerSandbox& sandbox,
                             const std::map<std::string, std::optional<std::string>>& behaviour) {
    ProcessOptions options;
    options.arguments = {"translate_stream"};
    options.standardInput = json({{"sourceText", sourceText},
                                  {"sourceLanguage", "en"},
                                  {"targetLanguage", "zh-Hans"},
                                  {"mode", "screenshot"},
                                  {"engineIds", {"local-basic"}}})
                                .dump() +
                            "\n";
    options.environment = sandbox.environment();
    options.environment["STAND_IN_LLAMA_ECHO"] = "1";
    for (const auto& [name, value] : behaviour)
        options.environment[name] = value;
    options.timeout = std::chrono::seconds(90);
    return options;
}

ProcessResult runStream(const LocalServerSandbox& sandbox,
                        const std::map<std::string, std::optional<std::string>>& behaviour = {}) {
    return testing::runProcess(testing::builtProgram("NorvaleBackend"), streamOptions(sandbox, behaviour));
}

// The "result" event of the one engine, after checking that the run ended normally with "done" last.
json engineResult(const ProcessResult& run) {
    EXPECT_FALSE(run.timedOut) << "the backend hung";
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::vector<json> events;
    for (const std::string& line : run.outputLines())
        events.push_back(json::parse(line, nullptr, false));
    if (events.empty()) {
        ADD_FAILURE() << "no output";
        return json();
    }
    EXPECT_EQ(events.back().value("type", ""), "done") << run.standardOutput;
    json result;
    int results = 0;
    for (const json& event : events)
        if (event.is_object() && event.value("type", "") == "result") {
            result = event["result"];
            ++results;
        }
    EXPECT_EQ(results, 1) << run.standardOutput;
    return result;
}

// The next request after a failure starts (or adopts) a working server and translates.
void expectNextRequestTranslates(const LocalServerSandbox& sandbox) {
    const json result = engineResult(runStream(sandbox));
    EXPECT_EQ(result["isAvailable"], true) << result.dump();
    EXPECT_EQ(result["translatedText"], sourceText);
    const auto starts = sandbox.logRecords("start");
    ASSERT_FALSE(starts.empty());
    const pid_t newest = starts.back()["pid"].get<pid_t>();
    EXPECT_EQ(sandbox.pidFromPIDFile("local-basic"), newest) << "the pid file names a server that is gone";
    EXPECT_TRUE(LocalServerSandbox::isRunning(newest));
}

TEST(LocalServerFailureTest, ServerKilledMidStreamEndsTheJobWithAnErrorAndTheNextRequestStartsAnother) {
    LocalServerSandbox sandbox;
    // The answer stops after its first events and hangs until the server is killed.
    std::future<ProcessResult> running = std::async(std::launch::async, [&sandbox] {
        return runStream(sandbox, {{"STAND_IN_LLAMA_STALL_AFTER_BYTES", "400"}});
    });
    std::vector<json> stalled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((stalled = sandbox.logRecords("stalled")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(stalled.size(), 1u) << "the stream never reached its middle";
    const pid_t killed = stalled[0]["pid"].get<pid_t>();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);

    const ProcessResult run = running.get();
    const json result = engineResult(run);
    EXPECT_EQ(result["isAvailable"], false) << result.dump();
    // A transport error is shown with its own description.
    EXPECT_EQ(result["statusText"], "The network connection was lost.");
    EXPECT_EQ(result["translatedText"], result["statusText"]) << "an unavailable result shows its error text";
    EXPECT_FALSE(LocalServerSandbox::isRunning(killed));

    expectNextRequestTranslates(sandbox);
    EXPECT_EQ(sandbox.logRecords("start").size(), 2u) << "the next request did not start a new server";
}

struct AnswerFault {
    const char* name;
    std::map<std::string, std::optional<std::string>> behaviour;
    const char* statusText;
};

TEST(LocalServerFailureTest, BrokenAnswersEndWithAnUnavailableResultAndTheServerKeepsServing) {
    const AnswerFault faults[] = {
        {"answers garbage", {{"STAND_IN_LLAMA_GARBAGE", "1"}}, "本地模型响应异常：empty parsed output"},
        {"closes the connection mid-answer",
         {{"STAND_IN_LLAMA_CUT_AFTER_BYTES", "400"}},
         "The network connection was lost."},
        {"closes the connection before the first event",
         {{"STAND_IN_LLAMA_CUT_AFTER_BYTES", "0"}},
         "The network connection was lost."},
    };
    for (const AnswerFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        LocalServerSandbox sandbox;
        const json result = engineResult(runStream(sandbox, fault.behaviour));
        EXPECT_EQ(result["isAvailable"], false) << result.dump();
        EXPECT_EQ(result["statusText"], fault.statusText);
        // The faulty server is stopped so that the next request starts one that answers well.
        sandbox.stopServers();
        expectNextRequestTranslates(sandbox);
    }
}

} // namespace
} // namespace norvale
