// Start-up cost of NorvaleBackend: wall time and peak memory per run, each next to its baseline.
//
// The host starts the backend once per command, so what a run costs before it does any work is paid
// on every command. "state" is compared with /bin/true; one command of each group module is compared
// with an empty program linked with that group's libraries, which is what the module costs at best.
//
// Peak memory is the child's own high-water mark (VmHWM), read at its exit stop under ptrace. The
// ru_maxrss that wait4 reports cannot serve: Linux folds the spawning process's resident size into it
// at exec, so every program would measure at least the size of this benchmark.
//
//     BackendStartupBench [runs]    (default 200 runs of each program)
#include "tests/support/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using norvale::testing::builtProgram;

struct Figures {
    double medianMilliseconds = 0;
    double p90Milliseconds = 0;
    double medianPeakMegabytes = 0;
};

// A request served from an unlinked temporary file, rewound before every run.
class RequestFile {
public:
    explicit RequestFile(const std::string& line) {
        char path[] = "/tmp/norvale-bench-XXXXXX";
        fd_ = mkstemp(path);
        if (fd_ < 0)
            return;
        ::unlink(path);
        std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RequestFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RequestFile(const RequestFile&) = delete;
    RequestFile& operator=(const RequestFile&) = delete;
    int rewound() const {
        ::lseek(fd_, 0, SEEK_SET);
        return fd_;
    }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Spawns `argv` with the request on standard input and standard output and error discarded.
// With `traced`, the child stops for ptrace right after exec. Returns the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const RequestFile& request, bool traced) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int input = request.rewound();
    if (!traced) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return pid;
}

// Wall time of one run, from spawn to reap.
std::optional<double> timeOneRun(const std::vector<std::string>& argv, const RequestFile& request) {
    auto started = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, request, false);
    if (pid < 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

long highWaterKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Peak resident memory of one run, read when the child stops on its way out.
std::optional<long> peakOfOneRun(const std::vector<std::string>& argv, const RequestFile& request) {
    pid_t pid = spawn(argv, request, true);
    if (pid < 0)
        return std::nullopt;
    long peak = 0;
    bool optionsSet = false;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        int signal = WSTOPSIG(status);
        if (!optionsSet && signal == SIGTRAP) { // the stop after exec
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            optionsSet = true;
            signal = 0;
        } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = highWaterKilobytes(pid);
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    if (peak == 0)
        return std::nullopt;
    return peak;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Samples of one program, gathered one run at a time.
struct Samples {
    std::vector<double> milliseconds;
    std::vector<double> peakMegabytes;

    bool add(const std::vector<std::string>& argv, const RequestFile& request) {
        std::optional<double> time = timeOneRun(argv, request);
        std::optional<long> peak = peakOfOneRun(argv, request);
        if (!time || !peak)
            return false;
        milliseconds.push_back(*time);
        peakMegabytes.push_back(static_cast<double>(*peak) / 1024.0);
        return true;
    }
    Figures figures() const {
        return {percentile(milliseconds, 0.5), percentile(milliseconds, 0.9), percentile(peakMegabytes, 0.5)};
    }
};

// Runs the program and its baseline alternately, so that a change in the machine's load during the
// measurement weighs on both alike. Returns false when either cannot be started.
bool measurePair(const std::vector<std::string>& program, const std::string& requestLine,
                 const std::vector<std::string>& baseline, int runs, Figures& measured, Figures& base) {
    RequestFile request(requestLine);
    RequestFile emptyRequest("{}");
    if (!request.valid() || !emptyRequest.valid())
        return false;
    for (int warm = 0; warm < 5; ++warm)
        if (!timeOneRun(program, request) || !timeOneRun(baseline, emptyRequest))
            return false;
    Samples programSamples;
    Samples baselineSamples;
    for (int run = 0; run < runs; ++run)
        if (!programSamples.add(program, request) || !baselineSamples.add(baseline, emptyRequest))
            return false;
    measured = programSamples.figures();
    base = baselineSamples.figures();
    return true;
}

void printRow(const char* label, const Figures& figures) {
    std::printf("  %-44s median %7.2f ms   p90 %7.2f ms   peak %7.2f MB\n", label, figures.medianMilliseconds,
                figures.p90Milliseconds, figures.medianPeakMegabytes);
}

// Prints the program's figures next to the baseline's, with the differences against the targets.
void compare(const std::string& title, const std::vector<std::string>& program, const std::string& requestLine,
             const std::vector<std::string>& baseline, int runs, std::optional<double> memoryTargetMegabytes) {
    std::printf("%s\n", title.c_str());
    Figures measured;
    Figures base;
    if (!measurePair(program, requestLine, baseline, runs, measured, base)) {
        std::printf("  could not start %s or %s\n\n", program[0].c_str(), baseline[0].c_str());
        return;
    }
    printRow((program[0].substr(program[0].rfind('/') + 1) + " " + program[1]).c_str(), measured);
    printRow(baseline[0].substr(baseline[0].rfind('/') + 1).c_str(), base);
    double extraTime = measured.medianMilliseconds - base.medianMilliseconds;
    double extraMemory = measured.medianPeakMegabytes - base.medianPeakMegabytes;
    std::printf("  difference: %+.2f ms (target within 3 ms: %s)", extraTime, extraTime <= 3.0 ? "met" : "MISSED");
    if (memoryTargetMegabytes)
        std::printf(", %+.2f MB (target within %.0f MB: %s)", extraMemory, *memoryTargetMegabytes,
                    extraMemory <= *memoryTargetMegabytes ? "met" : "MISSED");
    else
        std::printf(", %+.2f MB", extraMemory);
    std::printf("\n\n");
}

struct GroupCommandSample {
    const char* command;
    const char* requestLine;
};

struct GroupSample {
    const char* group;
    const char* emptyProgram;
    // Cheap commands that answer without outside services, so a run is mostly start-up; the first
    // one this build has is measured.
    std::vector<GroupCommandSample> commands;
};

const std::vector<GroupSample> groupSamples{
    {"text", "EmptyTextGroupProgram", {{"track_analytics_event", R"({"analyticsEventName":"not_an_event"})"}}},
    {"desktop", "EmptyDesktopGroupProgram", {{"permission_status", "{}"}, {"frontmost_application", "{}"}}},
    {"image",
     "EmptyImageGroupProgram",
     {{"verify_image_language_eligibility", "{}"}, {"image_preview_image_data", "{}"}, {"ocr_image_data", "{}"}}},
};

struct Probe {
    bool built = false;
    std::string errorExit; // the error line of a built command that fails here
};

// Runs the command once. A command this build does not have (or whose module does not load) ends
// with an error exit, and timing that would time an error message.
Probe probe(const std::string& backend, const GroupCommandSample& sample) {
    norvale::testing::ProcessOptions options;
    options.arguments = {sample.command};
    options.standardInput = std::string(sample.requestLine) + "\n";
    options.timeout = std::chrono::milliseconds(30000);
    norvale::testing::ProcessResult result = norvale::testing::runProcess(backend, options);
    std::string reason = result.standardError;
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    if (result.exitStatus == 0)
        return {true, ""};
    bool notBuilt = reason.find("not available in this build yet") != std::string::npos ||
                    reason.find("could not be loaded") != std::string::npos;
    return {!notBuilt, reason};
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (runs < 1)
        runs = 200;
    std::string backend = builtProgram("NorvaleBackend");
    std::printf("NorvaleBackend start-up, %d runs each (wall time from spawn to reap; peak = VmHWM at exit)\n\n", runs);

    compare("state, next to /bin/true (targets: 3 ms, 5 MB)", {backend, "state"}, "{}", {"/bin/true"}, runs, 5.0);

    for (const GroupSample& group : groupSamples) {
        std::string heading = std::string(group.group) + " group, next to an empty program linked with the " +
                              "group's libraries (target: 3 ms)";
        const GroupCommandSample* measured = nullptr;
        Probe result;
        for (const GroupCommandSample& sample : group.commands) {
            result = probe(backend, sample);
            if (result.built) {
                measured = &sample;
                break;
            }
        }
        if (measured == nullptr) {
            std::string names;
            for (const GroupCommandSample& sample : group.commands)
                names += std::string(names.empty() ? "" : ", ") + sample.command;
            std::printf("%s\n  not measured: no sample command is built yet (%s)\n\n", heading.c_str(), names.c_str());
            continue;
        }
        std::string title = heading + ": " + measured->command;
        if (!result.errorExit.empty())
            title += "\n  note: the command ends with an error exit here: " + result.errorExit;
        compare(title, {backend, measured->command}, measured->requestLine, {builtProgram(group.emptyProgram)}, runs,
                std::nullopt);
    }
    return 0;
}
