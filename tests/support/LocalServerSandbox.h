// A sandbox for tests that start llama-server: a temporary home folder and runtime folder with the
// stand-in server installed as bin/llama-server, a usable model file, free ports for both tiers and
// the stand-in's JSON-lines log. Servers the test caused to start are stopped at the end.
#pragma once

#include "tests/support/ProcessRunner.h"
#include "tests/support/ReservedLoopbackPort.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norvale::testing {

class LocalServerSandbox {
public:
    LocalServerSandbox();
    // Stops every stand-in named by a pid file or a start record of the log.
    ~LocalServerSandbox();
    LocalServerSandbox(const LocalServerSandbox&) = delete;
    LocalServerSandbox& operator=(const LocalServerSandbox&) = delete;

    std::filesystem::path home() const;
    std::filesystem::path runtimeRoot() const; // <temp>/NativeRuntime with bin/ and models/
    std::filesystem::path runDirectory() const;
    std::filesystem::path logPath() const;
    int basicPort() const { return basicPort_.port(); }
    int advancedPort() const { return advancedPort_.port(); }

    // HOME, NORVALE_NATIVE_TRANSLATOR_DIR, both tiers' port variables and the stand-in's log; the
    // other variables that steer a tier (model paths, NORVALE_LLM_*) are removed.
    std::map<std::string, std::optional<std::string>> environment() const;
    // The same changes applied to this process, for tests that call the runtime directly.
    void applyToThisProcess() const;

    // Every record of the stand-in's log, and those with "event" equal to `event`.
    std::vector<nlohmann::json> logRecords() const;
    std::vector<nlohmann::json> logRecords(const std::string& event) const;

    // The pid in run/<engineID>.pid, when the file exists and holds one.
    std::optional<pid_t> pidFromPIDFile(const std::string& engineID) const;

    // Stops the stand-ins started so far (see the destructor).
    void stopServers();

    // A file of `size` bytes starting with `magic`.
    static void writeModelFile(const std::filesystem::path& path, std::size_t size = 1048577,
                               const std::string& magic = "GGUF");
    // Alive and not a zombie (a server whose starter has exited is reaped by whoever adopted it).
    static bool isRunning(pid_t pid);

private:
    TemporaryDirectory directory_;
    ReservedLoopbackPort basicPort_;
    ReservedLoopbackPort advancedPort_;
};

} // namespace norvale::testing
