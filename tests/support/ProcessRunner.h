// Runs a built program the way the host app does: arguments, one standard-input text, environment.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <vector>

namespace norvale::testing {

struct ProcessOptions {
    std::vector<std::string> arguments;
    // Standard input, served from a regular file so the test can see how much was read.
    // nullopt gives an input that is closed at once.
    std::optional<std::string> standardInput;
    // Environment changes over the test's own environment; a nullopt value removes the variable.
    std::map<std::string, std::optional<std::string>> environment;
    // A bound against hangs only: recognition under the sanitizers on a busy machine has taken over a
    // minute.
    std::chrono::milliseconds timeout{180000};
};

struct ProcessResult {
    int exitStatus = -1; // -1 when killed by a signal or the timeout
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
    long standardInputBytesRead = 0;
    std::chrono::milliseconds elapsed{0};

    // Standard output split into lines (without their line feeds).
    std::vector<std::string> outputLines() const;
};

// Runs `program` and waits for it, killing it after the timeout. Never throws for the child's failures.
ProcessResult runProcess(const std::string& program, const ProcessOptions& options);

// The test's own environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::optional<std::string>>& changes);

// Starts `program` (looked up in PATH when it has no slash) with the arguments after its name, the
// merged environment and the file actions. Gives posix_spawn's error number, 0 on success.
int spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environmentChanges,
                 const posix_spawn_file_actions_t* actions, pid_t& pid);

// The lines of a text file (without their line feeds); none when it cannot be read.
std::vector<std::string> fileLines(const std::string& path);

// Path of a program or module in the build's bin folder.
std::string builtProgram(const std::string& name);

// A fresh folder under the system temporary folder, removed with its contents on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace norvale::testing
