// Test-loading a downloaded model in a private llama-server (the stand-in) that always ends.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "tests/support/SandboxedServerTest.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using Error = Engine::EmbeddedLLMError;
using testing::LocalServerSandbox;
using testing::ScopedEnvironment;

class EmbeddedModelValidationTest : public testing::SandboxedServerTest {
protected:
    // The body runs after the member initialisers, so model already holds its path although it is
    // declared further down.
    EmbeddedModelValidationTest() { LocalServerSandbox::writeModelFile(model); }
    ~EmbeddedModelValidationTest() override {
        // Ends the overrides in reverse order of set(). A vector leaves the order in which it
        // destroys its elements unspecified, which would matter if one variable were set twice.
        while (!variables.empty())
            variables.pop_back();
    }

    void set(const char* key, const std::string& value) {
        variables.push_back(std::make_unique<ScopedEnvironment>(key, value));
    }

    // Every validation server the stand-in log names has ended.
    void expectServersEnded() const {
        // With no start records the loop checks nothing, so a test that must prove a server ran
        // has to count the records itself.
        for (const auto& start : sandbox.logRecords("start"))
            EXPECT_FALSE(LocalServerSandbox::isRunning(start["pid"].get<pid_t>()));
    }

    std::filesystem::path model = sandbox.home() / "Qwen_Qwen3-1.7B-Q4_K_M.gguf";
    std::vector<std::unique_ptr<ScopedEnvironment>> variables;
};

TEST_F(EmbeddedModelValidationTest, LoadsTheModelInAPrivateServerAndEndsIt) {
    set("NORVALE_LLM_THREADS", "2");
    set("NORVALE_LLM_CONTEXT", "4096");
    Engine::validateModel(model);

    const auto starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u);
    const nlohmann::json& argv = starts[0]["argv"];
    // Ten flag and value pairs plus the lone --no-ui make 21. This has to stop the test on a
    // mismatch, since indexing a const JSON array past its end is undefined.
    ASSERT_EQ(argv.size(), 21u);
    // The port is picked at run time, so it is read back from index 7, the value after --port,
    // checked for range and then put into the expected list.
    const int port = std::stoi(argv[7].get<std::string>());
    EXPECT_GE(port, 24000);
    EXPECT_LE(port, 42000);
    // The thread count follows the variable set above, while the context size stays 512 although
    // NORVALE_LLM_CONTEXT asks for 4096.
    EXPECT_EQ(argv, nlohmann::json({"--model",      model.string(),
                                    "--alias",      "norvale-validation",
                                    "--host",       "127.0.0.1",
                                    "--port",       std::to_string(port),
                                    "--ctx-size",   "512",
                                    "--parallel",   "1",
                                    "--threads",    "2",
                                    "--gpu-layers", "0",
                                    "--reasoning",  "off",
                                    "--timeout",    "20",
                                    "--no-ui"}));
    EXPECT_TRUE(starts[0]["argumentsValid"].get<bool>());
    EXPECT_EQ(starts[0]["cwd"], (sandbox.runtimeRoot() / "bin").string());
    EXPECT_EQ(starts[0]["env"]["TOKENIZERS_PARALLELISM"], "false");
    EXPECT_EQ(starts[0]["openDescriptors"], nlohmann::json::array());

    bool requested = false;
    for (const auto& request : sandbox.logRecords("request")) {
        // Requests to other paths are skipped, so the flag is needed to show that the checks below
        // ran at all.
        if (request["path"] != "/v1/chat/completions")
            continue;
        requested = true;
        const auto body = nlohmann::json::parse(request["body"].get<std::string>());
        EXPECT_EQ(body["model"], "norvale-validation");
        EXPECT_EQ(body["temperature"], 0);
        EXPECT_EQ(body["max_tokens"], 16);
        EXPECT_EQ(body["stream"], false);
        EXPECT_EQ(body["messages"][1]["content"], "Hello.");
    }
    EXPECT_TRUE(requested);
    expectServersEnded();
    // The shared servers' run files are not touched.
    EXPECT_FALSE(sandbox.pidFromPIDFile("local-advanced"));
    EXPECT_FALSE(sandbox.pidFromPIDFile("local-basic"));
}

TEST_F(EmbeddedModelValidationTest, ReportsEveryFailureAfterEndingTheServer) {
    struct Case {
        const char* variable;
        const char* value;
        Error::Kind kind;
        std::string detail; // prefix of the detail
    };
    // The last two answers, white space alone and a think block with nothing after it, both count
    // as empty output.
    const std::vector<Case> cases{
        {"STAND_IN_LLAMA_EXIT_AT_ONCE", "1", Error::Kind::serverExited, ""},
        {"STAND_IN_LLAMA_VALIDATION_STATUS", "500", Error::Kind::invalidResponse,
         R"(validation status=500 body={"error":{"code":500,"message":"model failed"}})"},
        {"STAND_IN_LLAMA_VALIDATION_ANSWER", " \n ", Error::Kind::invalidResponse, "validation returned empty output"},
        {"STAND_IN_LLAMA_VALIDATION_ANSWER", "<think>想一想</think>\n", Error::Kind::invalidResponse,
         "validation returned empty output"},
    };
    for (const Case& example : cases) {
        // Lives for one iteration, so a fault is switched off before the next case sets its own.
        ScopedEnvironment variable(example.variable, example.value);
        try {
            Engine::validateModel(model);
            ADD_FAILURE() << example.variable << " passed";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), example.kind) << example.variable;
            // An empty prefix matches any detail, so the serverExited case is checked by its kind
            // alone.
            EXPECT_TRUE(error.detail().starts_with(example.detail)) << error.detail();
        }
        expectServersEnded();
    }
    // One start for each case: a failed validation is not retried with another server.
    EXPECT_EQ(sandbox.logRecords("start").size(), cases.size());
}

TEST_F(EmbeddedModelValidationTest, RefusesAnUnusableFileOrMissingRuntimeBeforeStartingAnything) {
    const std::filesystem::path small = sandbox.home() / "small.gguf";
    // The same helper writes the accepted model, so it is the size of 1 MiB that gets this file
    // refused.
    LocalServerSandbox::writeModelFile(small, 1048576);
    try {
        Engine::validateModel(small);
        ADD_FAILURE() << "a 1 MiB file passed";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::unavailable);
        EXPECT_EQ(error.detail(), "downloaded model is not a valid GGUF file");
    }
    // Set only after the first check, so that the refusal of the small file can't come from a
    // missing runtime.
    ScopedEnvironment runtime("NORVALE_NATIVE_TRANSLATOR_DIR", sandbox.home().string());
    try {
        Engine::validateModel(model);
        ADD_FAILURE() << "validated without a runtime";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::unavailable);
        EXPECT_EQ(error.detail(), "NativeRuntime/bin/llama-server not found");
    }
    EXPECT_TRUE(sandbox.logRecords("start").empty());
}

TEST_F(EmbeddedModelValidationTest, DrainsTheServerOutputWhileLoggingIsOff) {
    // Far more than a pipe holds: a server whose output nobody reads never gets to listen.
    set("STAND_IN_LLAMA_OUTPUT_BYTES", "400000");
    // Returning is the proof here: a server blocked on its output would not become healthy within
    // the 20 s and the call would throw. The empty second argument is a stop token that is never
    // triggered.
    Engine::validateModel(model, {}, std::chrono::seconds(20));
    expectServersEnded();
}

TEST_F(EmbeddedModelValidationTest, EndsTheServerWhenHealthTimesOutOrTheCheckIsCancelled) {
    {
        // The inner block ends this override before the second half, which needs a server that is
        // slow rather than never healthy.
        ScopedEnvironment never("STAND_IN_LLAMA_NEVER_HEALTHY", "1");
        try {
            Engine::validateModel(model, {}, std::chrono::milliseconds(600));
            ADD_FAILURE() << "validated an unhealthy server";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::timedOut);
        }
        expectServersEnded();
    }
    ScopedEnvironment slow("STAND_IN_LLAMA_STARTUP_DELAY_MS", "20000");
    // Declared before the thread that uses it: the jthread joins in its destructor, so the stop
    // source outlives it.
    std::stop_source stop;
    // Cancelled once the second server has started (it stays unhealthy for 20 s): a fixed pause could
    // end before a busy machine has started it, and then no server would be there to end.
    std::jthread canceller([&] {
        // Waits for two records because the log still holds the start from the first half. The 600
        // waits of 100 ms bound it to about a minute, after which it requests the stop anyway.
        for (int wait = 0; wait < 600 && sandbox.logRecords("start").size() < 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW(Engine::validateModel(model, stop.get_token()), CancellationError);
    expectServersEnded();
    EXPECT_EQ(sandbox.logRecords("start").size(), 2u);
}

} // namespace
} // namespace norvale
