// The llama-server sandbox of the tests.
#include "tests/support/LocalServerSandbox.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace norvale::testing {
namespace {

// Removed from the environment of a test's programs, so that settings of the developer's machine
// cannot change the outcome. Variables that environment() sets itself need no entry here.
const char* const clearedVariables[] = {
    "NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL",
    "NORVALE_NATIVE_TRANSLATOR_MODEL",
    "NORVALE_NATIVE_TRANSLATOR_ADVANCED_MODEL",
    "NORVALE_ADVANCED_GGUF_PATH",
    "NORVALE_LLM_PORT",
    "NORVALE_LLM_CONTEXT",
    "NORVALE_LLM_PARALLEL",
    "NORVALE_LLM_THREADS",
    "NORVALE_LLM_GPU_LAYERS",
    "NORVALE_LLM_IDLE_SECONDS",
    // The per-user folders follow HOME unless a test names them.
    "XDG_DATA_HOME",
    "XDG_STATE_HOME",
    "XDG_CONFIG_HOME",
};

// Only a process that runs our stand-in is ever signalled, whatever pid a file names.
bool isStandIn(pid_t pid) {
    // The kernel separates the arguments with NUL bytes, so reading up to the first one gives the
    // program's path. For a process that is gone the string stays empty and the answer is false.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    return first.ends_with("/bin/llama-server");
}

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string contents;
    if (!std::getline(stat, contents))
        return true;
    // The name in parentheses may itself hold spaces or ")", so the state is looked for after the
    // last one: in "42 (a) b) Z 1" it is the "Z" two places on. A line too short for that counts
    // as ended.
    std::size_t close = contents.rfind(')');
    return close == std::string::npos || close + 2 >= contents.size() || contents[close + 2] == 'Z';
}

void stopStandIn(pid_t pid) {
    if (pid <= 0 || !isStandIn(pid))
        return;
    ::kill(pid, SIGTERM);
    // 200 rounds of 10 ms give the process about two seconds to end before SIGKILL.
    for (int round = 0; round < 200; ++round) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG); // reaps it when it is our own child
        if (hasEnded(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
}

} // namespace

LocalServerSandbox::LocalServerSandbox() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(runtimeRoot() / "bin");
    std::filesystem::create_directories(runtimeRoot() / "models");
    // A real executable, never a wrapper script, so the pid that gets written is the server's own.
    std::filesystem::copy_file(builtProgram("llama-stand-in"), runtimeRoot() / "bin" / "llama-server");
    writeModelFile(runtimeRoot() / "models" / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");
    writeModelFile(runtimeRoot() / "models" / "Qwen_Qwen3-1.7B-Q4_K_M.gguf");
}

LocalServerSandbox::~LocalServerSandbox() {
    // Has to happen while directory_ still exists, because the pid files and the log that name the
    // servers lie inside it.
    stopServers();
}

std::filesystem::path LocalServerSandbox::home() const {
    return std::filesystem::path(directory_.path()) / "home";
}

std::filesystem::path LocalServerSandbox::runtimeRoot() const {
    return std::filesystem::path(directory_.path()) / "NativeRuntime";
}

std::filesystem::path LocalServerSandbox::runDirectory() const {
    // The default data folder under HOME. It holds only because environment() sets HOME and
    // removes XDG_DATA_HOME; change them together.
    return home() / ".local/share/Norvale/NativeRuntime/run";
}

std::filesystem::path LocalServerSandbox::logPath() const {
    return std::filesystem::path(directory_.path()) / "llama-stand-in.jsonl";
}

std::map<std::string, std::optional<std::string>> LocalServerSandbox::environment() const {
    std::map<std::string, std::optional<std::string>> changes;
    // Removals go in first, so a name that is also assigned below would keep its assigned value.
    for (const char* name : clearedVariables)
        changes[name] = std::nullopt;
    changes["HOME"] = home().string();
    changes["NORVALE_NATIVE_TRANSLATOR_DIR"] = runtimeRoot().string();
    changes["NORVALE_BASIC_LLM_PORT"] = std::to_string(basicPort());
    changes["NORVALE_ADVANCED_LLM_PORT"] = std::to_string(advancedPort());
    changes["STAND_IN_LLAMA_LOG"] = logPath().string();
    return changes;
}

// Changes the test process itself, for code that runs inside it; nothing here puts the old values
// back.
void LocalServerSandbox::applyToThisProcess() const {
    for (const auto& [name, value] : environment()) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::vector<nlohmann::json> LocalServerSandbox::logRecords() const {
    std::vector<nlohmann::json> records;
    std::ifstream log(logPath());
    // With exceptions off, a line that is not valid JSON, such as one still being written, becomes
    // a discarded value instead of throwing. A missing log gives an empty list.
    for (std::string line; std::getline(log, line);)
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line, nullptr, false));
    return records;
}

std::vector<nlohmann::json> LocalServerSandbox::logRecords(const std::string& event) const {
    std::vector<nlohmann::json> matching;
    for (nlohmann::json& record : logRecords())
        if (record.is_object() && record.value("event", "") == event)
            matching.push_back(std::move(record));
    return matching;
}

std::optional<pid_t> LocalServerSandbox::pidFromPIDFile(const std::string& engineID) const {
    std::ifstream file(runDirectory() / (engineID + ".pid"));
    long pid = 0;
    // A missing or unreadable file gives nothing. Zero and negative numbers are refused because
    // kill() takes them as process groups.
    if (!(file >> pid) || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

void LocalServerSandbox::stopServers() {
    // The pid files name at most one server per engine, the latest written.
    for (const char* engineID : {"local-basic", "local-advanced"})
        if (auto pid = pidFromPIDFile(engineID))
            stopStandIn(*pid);
    for (const nlohmann::json& start : logRecords("start"))
        if (start.contains("pid") && start["pid"].is_number_integer())
            stopStandIn(start["pid"].get<pid_t>());
}

void LocalServerSandbox::writeModelFile(const std::filesystem::path& path, std::size_t size, const std::string& magic) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string contents = magic;
    contents.resize(std::max(size, magic.size()), '\0');
    // The file ends up exactly `size` bytes long: magic "GGUF" with size 8 gives those letters and
    // four zero bytes, with size 2 just "GG".
    contents.resize(size);
    file << contents;
}

bool LocalServerSandbox::isRunning(pid_t pid) {
    // A zombie counts as not running, although kill(pid, 0) would still find it.
    return !hasEnded(pid);
}

} // namespace norvale::testing
