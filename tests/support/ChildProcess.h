// A program that a test keeps running beside it (a display server, a bus, a fixture window) and
// talks to through its standard input and output. Ended by its own pid, always reaped.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace norvale::testing {

struct ChildProcessOptions {
    std::vector<std::string> arguments;
    // Environment changes over the test's own environment; a nullopt value removes the variable.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard error goes to the test's own when true, else to /dev/null.
    bool showStandardError = false;
    // When set, standard error is written to this file instead (created or emptied).
    std::optional<std::string> standardErrorFile{};
};

class ChildProcess {
public:
    // Starts the program with a pipe on standard input (closed by closeInput or destruction) and
    // one on standard output. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const ChildProcessOptions& options);
    // Ends the process: SIGTERM, then SIGKILL after two seconds; always reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output (without its line feed), or nothing when none came
    // within the timeout or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Reads lines until one equals `line`; false when the timeout passed first.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout);

    // Every line read so far.
    const std::vector<std::string>& linesRead() const { return lines_; }

    // Writes every byte to standard input; false when it is closed or the child stopped reading.
    bool writeInput(std::string_view bytes);

    void closeInput();

    // Waits for the process to end by itself and reaps it; false when it is still running.
    bool waitForExit(std::chrono::milliseconds timeout);

    // The exit status once waitForExit has seen the process end by itself: its status, or -1 when a
    // signal ended it. Nothing before that.
    std::optional<int> exitStatus() const { return exitStatus_; }

    // Ends the process now (see the destructor).
    void stop();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::optional<int> exitStatus_;
};

} // namespace norvale::testing
