// posix_spawn-based long-running children for tests.
#include "tests/support/ChildProcess.h"

#include "tests/support/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace norvale::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const ChildProcessOptions& options) {
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps our pipe ends out of the child. If it inherited the write end of its own
    // standard input, it would never see end of file after closeInput.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1 survive
    // into the program.
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    // A file wins over showStandardError; with no file and that flag true, no action is added and
    // the child inherits ours.
    if (options.standardErrorFile)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.standardErrorFile->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else if (!options.showStandardError)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    int status = spawnProgram(program, options.arguments, options.environment, &actions, pid_);
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    // Only our two ends stay open. With outPipe[1] still open here, reading would never report the
    // end of the child's output.
    input_ = inPipe[1];
    output_ = outPipe[0];
    // The destructor does not run when a constructor throws, so both remaining ends have to be
    // closed before throwing.
    if (status != 0) {
        pid_ = -1;
        ::close(input_);
        ::close(output_);
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    stop();
    closeInput();
    if (output_ >= 0)
        ::close(output_);
}

bool ChildProcess::writeInput(std::string_view bytes) {
    // A pipe may take only part of the bytes, so the loop drops what was written and goes on with
    // the rest. An empty view succeeds even after closeInput.
    while (!bytes.empty()) {
        if (input_ < 0)
            return false;
        ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::closeInput() {
    if (input_ >= 0)
        ::close(input_);
    // The mark makes a second call harmless; the destructor calls this again, and by then the
    // number could belong to another descriptor.
    input_ = -1;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    // A positive pid_ means not yet reaped. The status is checked before the deadline, so a zero
    // timeout still gets one look.
    while (pid_ > 0) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // An error other than EINTR means there is no child left to wait for: that counts as
        // ended, but exitStatus_ stays empty.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            if (done == pid_)
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // After reaping, the system may give the number to another process, so it is forgotten
            // and stop() cannot signal a stranger.
            pid_ = -1;
            break;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait may block; it repeats only when a
            // signal interrupts it.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The status collected here is dropped, so exitStatus() stays empty for a process ended by
    // stop().
    pid_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the clock is checked, so one that has already arrived
        // is returned even with a zero timeout. After reading "ab\ncd" the call returns "ab" and
        // "cd" waits in pending_ for its line feed.
        if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            lines_.push_back(line);
            return line;
        }
        // Text left without a line feed when the output ends stays in pending_ and is not
        // returned.
        if (output_ < 0)
            return std::nullopt;
        // Recomputed on each pass, so interrupted polls and partial lines do not extend the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd descriptor{output_, POLLIN, 0};
        int ready = ::poll(&descriptor, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // End of output or a read error closes our end; the next pass then returns nothing at
        // once.
        if (count <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(count));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // All reads share one deadline, so a chatty child cannot prolong the wait. Lines that do
        // not match are used up: they remain in linesRead(), but readLine will not return them
        // again.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        std::optional<std::string> next = readLine(left);
        // This also happens when the output ends, so false can come well before the timeout.
        if (!next)
            return false;
        if (*next == line)
            return true;
    }
}

} // namespace norvale::testing
