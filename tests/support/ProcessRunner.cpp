// posix_spawn-based process running for tests.
#include "tests/support/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child processes with a changed environment and collects what they print, how they end and
// how much input they read. runProcess() prepares the input file and two pipes, starts the child
// through spawnProgram(), drains both pipes until they end or the time is up, and only then reaps
// the child and fills in the rest of the result. The other functions give tests temporary folders,
// program paths and lines of text.
extern char** environ;

namespace norvale::testing {

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ProcessResult::outputLines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line feed adds no empty line, but inner ones count: "a\n\nb\n" gives "a", "" and
    // "b".
    while (start < standardOutput.size()) {
        std::size_t end = standardOutput.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(standardOutput.substr(start));
            break;
        }
        lines.push_back(standardOutput.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string builtProgram(const std::string& name) {
    return std::string(NORVALE_BIN_DIR) + "/" + name;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvale-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, hence the writable string. On
    // failure path_ stays empty, which the destructor takes as nothing to remove.
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    if (!path_.empty())
        std::filesystem::remove_all(path_, error);
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    // The map keeps one entry per name, so a change replaces the inherited value instead of
    // standing beside it. An empty text still sets the variable; only nullopt removes it.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Only the first equals sign separates, so "A=b=c" is the variable A with the value "b=c".
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : changes) {
        if (value)
            variables[key] = *value;
        else
            variables.erase(key);
    }
    std::vector<std::string> result;
    for (const auto& [key, value] : variables)
        result.push_back(key + "=" + value);
    return result;
}

int spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environmentChanges,
                 const posix_spawn_file_actions_t* actions, pid_t& pid) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, so words must not grow or change from here
    // until the spawn; environment below is bound in the same way.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = mergedEnvironment(environmentChanges);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    return posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data());
}

namespace {

int openStandardInput(const std::optional<std::string>& text) {
    if (!text)
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A regular file has a read offset, which a pipe lacks; runProcess() takes the number of bytes
    // read from it. Unlinked at once, the file vanishes when its last descriptor closes.
    char path[] = "/tmp/norvale-stdin-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    ::unlink(path);
    std::size_t written = 0;
    while (written < text->size()) {
        ssize_t count = ::write(fd, text->data() + written, text->size() - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    ::lseek(fd, 0, SEEK_SET);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

} // namespace

ProcessResult runProcess(const std::string& program, const ProcessOptions& options) {
    ProcessResult result;
    auto started = std::chrono::steady_clock::now();

    int inputFd = openStandardInput(options.standardInput);
    int outPipe[2];
    int errPipe[2];
    if (inputFd < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;

    // The descriptors above are close-on-exec, so the child keeps just the copies that dup2 puts
    // on 0, 1 and 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    pid_t pid = -1;
    int spawnError = spawnProgram(program, options.arguments, options.environment, &actions, pid);
    // The parent's write ends must be closed below, or its reads would not reach end of file after
    // the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawnError != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(inputFd);
        // posix_spawnp returns its error number instead of setting errno; exitStatus keeps its
        // initial -1.
        result.standardError = std::string("spawn failed: ") + std::strerror(spawnError);
        return result;
    }

    // Both pipes are watched together, since a child blocked on a full error pipe would otherwise
    // stall while the parent waits for its output.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    auto deadline = started + options.timeout;
    while (open > 0) {
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and counts as expired.
        if (remaining.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        int ready = ::poll(fds, 2, static_cast<int>(remaining.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed write end with no data left may report POLLHUP alone; the read below then
            // returns 0 and retires that pipe.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[65536];
            ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the other pipe can go on in the same
                // array.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child's descriptor 0 shares its file offset with inputFd, so the position here is what
    // the child consumed: 4 after it reads 4 of 10 bytes. This has to come after the wait, when
    // the child can no longer move it, and before the close.
    result.standardInputBytesRead = options.standardInput ? static_cast<long>(::lseek(inputFd, 0, SEEK_CUR)) : 0;
    ::close(inputFd);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return result;
}

} // namespace norvale::testing
