// A llama-server child: started without a shell in its own session, with its standard streams on
// the null device and no descriptor of ours, so it outlives the program that started it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace norvale {

// The 23 arguments both programs start llama-server with. The tuning variables NORVALE_LLM_CONTEXT,
// NORVALE_LLM_PARALLEL, NORVALE_LLM_THREADS, NORVALE_LLM_GPU_LAYERS and NORVALE_LLM_IDLE_SECONDS are
// passed exactly as found when set, even when empty; only an unset variable gives the default.
std::vector<std::string> localServerArguments(const std::filesystem::path& modelFile, int port);

// Where a child's standard output and error go: the null device, or the given descriptors (write
// ends of pipes the caller reads; the caller keeps and closes its own copies).
struct LocalServerOutput {
    int standardOutput = -1;
    int standardError = -1;
};

class LocalServerProcess {
public:
    // Spawns `executable` with `arguments` (without argv[0]) in `workingDirectory`, with this
    // process's environment plus TOKENIZERS_PARALLELISM=false. Throws LocalServerError spawnFailed
    // with the system's description.
    static LocalServerProcess spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingDirectory, LocalServerOutput output = {});

    pid_t pid() const { return pid_; }

    // False once the child has ended; an ended child is reaped here.
    bool isRunning();

    // Asks the child to end (SIGTERM), waits up to `grace` for it, then kills it; always reaps it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    explicit LocalServerProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    bool reaped_ = false;
};

} // namespace norvale
