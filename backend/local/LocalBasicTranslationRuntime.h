// One local model tier ("local-basic" or "local-advanced") and how its shared llama-server is found,
// started and reused.
#pragma once

#include "backend/local/LocalRuntimeError.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norvale {

struct LocalBasicTranslationRuntime {
    using LocalRuntimeError = norvale::LocalRuntimeError;

    // How long a launch waits for the new server to answer its health probe.
    static constexpr std::chrono::milliseconds defaultStartupLimit{45000};

    std::string engineID;
    std::string engineName;
    std::string preferredModelFileName;
    std::string modelSizeHint;
    std::vector<std::string> modelEnvironmentKeys;
    std::string portEnvironmentKey;
    std::optional<std::string> fallbackPortEnvironmentKey;
    int defaultPort = 0;

    static LocalBasicTranslationRuntime basic();
    static LocalBasicTranslationRuntime advanced();

    // The port variable, then the fallback variable (read afresh, trimmed, 1024...65535), else
    // defaultPort. Never fails.
    int resolvedPort() const;

    // The tier's model file: a model variable, the application-support models folder, the root's
    // models folder, then a scan of that folder. Throws LocalRuntimeError unavailable.
    std::filesystem::path locateModelFile(const std::filesystem::path& runtimeRoot) const;

    // Writes the tier's pid file; failures are ignored.
    void writePIDFile(pid_t pid) const;

    // Starts the tier's server on `port` and blocks until it is healthy or `startupLimit` passed.
    // The server keeps running afterwards. Throws LocalRuntimeError unavailable, serverExited or
    // timedOut.
    void launchServer(int port, std::chrono::milliseconds startupLimit = defaultStartupLimit) const;

    // Under the tier's cross-process start-up lock: probes the port again and launches the server
    // unless it is healthy. Returns `port`. Blocks without limit while another process holds the
    // lock. Throws what launchServer throws, LocalRuntimeError unavailable for lock failures, and
    // std::filesystem's error when the run folder cannot be created.
    int ensureServerRunning(int port, std::chrono::milliseconds startupLimit = defaultStartupLimit) const;
};

// The first runtime folder candidate with an executable bin/llama-server. Throws LocalRuntimeError
// unavailable "NativeRuntime/bin/llama-server not found".
std::filesystem::path locateNativeRuntimeRoot();

// The shared run folder, created when needed. Throws std::filesystem's error.
std::filesystem::path nativeRuntimeRunDirectory();

} // namespace norvale
