// The start-up of a shared llama-server: spawn, pid file, wait for health.
#include "common/localserver/LocalServerLauncher.h"

#include "common/localserver/LocalServerError.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/localserver/LocalServerProcess.h"
#include "common/localserver/LocalServerRunFiles.h"
#include "common/localserver/LocalServerRuntime.h"

#include <thread>

#include <cerrno>
#include <sys/wait.h>

namespace norvale {

// Starts a llama-server child and holds the caller until the server answers its health probe or
// the attempt fails. launchLocalServer checks the executable, spawns it, records its pid and
// passes the child to waitForLocalServerHealth, which polls in rounds and throws on expiry,
// cancellation or early exit. A server that came up is left running and only its pid is returned;
// reapWhenEnded can collect such a child later from a detached thread, retrying when a signal
// interrupts the wait.
void reapWhenEnded(pid_t pid) {
    // The wait has no bound on purpose: a shared server may run as long as the program does.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

pid_t launchLocalServer(const LocalServerLaunch& launch) {
    const std::filesystem::path executable = localServerExecutable(launch.runtimeRoot);
    if (!isExecutableFile(executable))
        throw LocalServerError(LocalServerError::Kind::executableMissing, executable.string());

    LocalServerProcess child = LocalServerProcess::spawn(
        executable, localServerArguments(launch.modelFile, launch.port), executable.parent_path());
    // Written before the wait, so the file names the child while it is still starting up.
    writeLocalServerPIDFile(launch.engineID, child.pid());
    if (launch.onStarted)
        launch.onStarted(child.pid());

    waitForLocalServerHealth(child, launch.port, launch.startupLimit, launch.isCancelled);
    return child.pid();
}

void waitForLocalServerHealth(LocalServerProcess& child, int port, std::chrono::milliseconds limit,
                              const std::function<bool()>& isCancelled) {
    constexpr auto pollInterval = std::chrono::milliseconds(120);
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        // Tested ahead of the probe, so a limit of zero stops the child unprobed. A round already
        // begun is finished first, so the wait can overrun the limit by one probe and one pause.
        if (std::chrono::steady_clock::now() - start >= limit) {
            child.stop();
            throw LocalServerError(LocalServerError::Kind::timedOut);
        }
        if (isCancelled && isCancelled()) {
            child.stop();
            throw LocalServerError(LocalServerError::Kind::cancelled);
        }
        if (isLocalServerHealthy(port))
            return;
        // isRunning has already reaped an ended child, so this exit needs no stop.
        if (!child.isRunning())
            throw LocalServerError(LocalServerError::Kind::serverExited);
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace norvale
