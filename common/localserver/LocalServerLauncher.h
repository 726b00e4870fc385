// Starting a tier's llama-server and waiting until it answers its health probe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>

namespace norvale {

struct LocalServerLaunch {
    std::filesystem::path runtimeRoot; // holds bin/llama-server
    std::filesystem::path modelFile;
    int port = 0;
    std::string engineID; // names the pid file
    std::chrono::milliseconds startupLimit{45000};
    // Called with the child's pid once it runs and its pid file is written (for a log line).
    std::function<void(pid_t)> onStarted;
    // Polled once per round of the wait; true ends it with LocalServerError cancelled.
    std::function<bool()> isCancelled;
};

// Spawns root/bin/llama-server with the shared argument list in root/bin, writes the pid file, then
// polls the health probe every 0.12 s on the monotonic clock. Returns the pid of the healthy server,
// which keeps running and is no longer watched. Throws LocalServerError: executableMissing,
// spawnFailed, serverExited (the child was reaped), timedOut or cancelled (the child was stopped
// and reaped). Blocks for up to the start-up limit.
pid_t launchLocalServer(const LocalServerLaunch& launch);

// Hands a started server that the caller lets go of to a thread of its own that waits for the
// server to end and reaps it, so that it never lingers as a zombie in a long-lived program, whether
// or not whoever started it still exists. The thread touches nothing else and ends with the server.
void reapWhenEnded(pid_t pid);

class LocalServerProcess;

// Polls the health probe of `port` every 0.12 s on the monotonic clock until it answers. A child
// that does not answer within `limit`, or whose wait `isCancelled` (polled once per round) ends, is
// stopped and reaped. Throws LocalServerError serverExited, timedOut or cancelled.
void waitForLocalServerHealth(LocalServerProcess& child, int port, std::chrono::milliseconds limit,
                              const std::function<bool()>& isCancelled);

} // namespace norvale
