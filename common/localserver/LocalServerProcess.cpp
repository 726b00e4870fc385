// Spawning, polling and stopping a llama-server child with posix_spawn.
#include "common/localserver/LocalServerProcess.h"

#include "common/localserver/LocalServerError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one llama-server as a child process, from its command line to its exit.
// localServerArguments builds the options; spawn adds the program name, an adjusted environment,
// redirected streams and a separate session, and hands it all to posix_spawn. The returned object
// follows the child by pid: isRunning polls and reaps it, and stop relies on isRunning while it
// goes from SIGTERM to SIGKILL. Both set reaped_ once the child is collected, because the system
// may then give its pid to another process.
extern char** environ;

namespace norvale {
namespace {

// Only an unset variable takes the fallback; one set to empty text is passed on as empty. The
// value is copied at once, since a later change of the environment may invalidate the pointer from
// getenv.
std::string environmentOr(const char* key, const char* fallback) {
    const char* value = std::getenv(key);
    return value != nullptr ? std::string(value) : std::string(fallback);
}

// RAII holders so every early return releases the spawn attributes.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Drops each inherited entry of that name and appends one set to "false", so the child sees
// exactly one value. The "=" in the prefix spares longer names that begin alike.
std::vector<std::string> childEnvironment() {
    static constexpr std::string_view replaced = "TOKENIZERS_PARALLELISM=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with(replaced))
            entries.emplace_back(*entry);
    entries.emplace_back(std::string(replaced) + "false");
    return entries;
}

// The pointers lead into the given strings, which must stay alive and unchanged until posix_spawn
// returns. The closing null marks the end of the array, as exec requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Holds the options only; spawn puts the program name in front of them.
std::vector<std::string> localServerArguments(const std::filesystem::path& modelFile, int port) {
    return {
        "--model",
        modelFile.string(),
        "--alias",
        "norvale",
        "--host",
        "127.0.0.1",
        "--port",
        std::to_string(port),
        "--ctx-size",
        environmentOr("NORVALE_LLM_CONTEXT", "2048"),
        "--parallel",
        environmentOr("NORVALE_LLM_PARALLEL", "1"),
        "--threads",
        environmentOr("NORVALE_LLM_THREADS", "4"),
        "--gpu-layers",
        environmentOr("NORVALE_LLM_GPU_LAYERS", "0"),
        "--reasoning",
        "off",
        "--timeout",
        "30",
        "--sleep-idle-seconds",
        environmentOr("NORVALE_LLM_IDLE_SECONDS", "300"),
        "--no-ui",
    };
}

LocalServerProcess LocalServerProcess::spawn(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workingDirectory, LocalServerOutput output) {
    // File actions run in the child in the order they are added. The dup2 steps must precede the
    // closing of everything above descriptor 2, or the caller's output descriptors would already
    // be gone.
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output.standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions.actions, output.standardOutput, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (output.standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions.actions, output.standardError, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Beyond our own close-on-exec descriptors, nothing the host handed us (its output pipe above
    // all, whose reader waits for every writer to close) may stay open in a server that outlives us.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions.actions, workingDirectory.c_str());

    SpawnAttributes attributes;
    // Blocked and ignored signals survive exec. Without this reset, a host that ignores SIGTERM
    // could start a server that ignores it as well, and stop would have to wait out the whole
    // grace.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);
    // Its own session: the server must not get the terminal's or the host's process-group signals.
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(executable.string());
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(argumentStrings);
    std::vector<std::string> environmentStrings = childEnvironment();
    std::vector<char*> envp = pointersTo(environmentStrings);

    pid_t pid = 0;
    int error =
        posix_spawn(&pid, executable.c_str(), &actions.actions, &attributes.attributes, argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0)
        throw LocalServerError(LocalServerError::Kind::spawnFailed, std::strerror(error));
    return LocalServerProcess(pid);
}

bool LocalServerProcess::isRunning() {
    if (reaped_)
        return false;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means that the child has not ended yet.
    if (result == 0)
        return true;
    reaped_ = true; // ended and reaped, or not our child any more (ECHILD)
    return false;
}

// Asks with SIGTERM, checks every 10 ms for up to the grace whether the child has ended, then
// forces it with SIGKILL. A grace of zero goes straight from one signal to the other. A child that
// has already ended gets no signal.
void LocalServerProcess::stop(std::chrono::milliseconds grace) {
    if (!isRunning())
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!isRunning())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait may block. It collects the exit status,
    // without which the child would stay a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

} // namespace norvale
