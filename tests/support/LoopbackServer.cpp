// Lifecycle of the loopback stand-in server for tests.
#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace norvale::testing {

LoopbackServer::LoopbackServer(const nlohmann::json& routes) {
    std::string routesPath = directory_.path() + "/routes.json";
    std::string logPath = directory_.path() + "/requests.jsonl";
    std::string portPath = directory_.path() + "/port";
    {
        // The inner block closes the stream, so the routes are written out before the server
        // starts.
        std::ofstream output(routesPath);
        output << routes.dump();
    }
    std::string program = builtProgram("NorvaleLoopbackServer");
    std::vector<std::string> arguments{program, routesPath, logPath, portPath};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawnError = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawnError != 0) {
        // A failed spawn leaves pid_ unspecified, so it goes back to the value stop() takes as no
        // child.
        pid_ = -1;
        throw std::runtime_error("could not start NorvaleLoopbackServer");
    }

    // Only a bound against a server that hangs (one that fails ends and is seen at once): a sanitized
    // build started beside seven others on a busy machine has taken more than 10 s to listen.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream input(portPath);
        if (input >> port_ && port_ > 0)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The waitpid above has reaped the child, so its number may be reused and must not be
            // signalled later.
            pid_ = -1;
            throw std::runtime_error("NorvaleLoopbackServer ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    stop();
    throw std::runtime_error("NorvaleLoopbackServer did not start within 60 s");
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::stop() {
    // kill() with -1 would signal every process this user may signal, so that value has to be
    // caught first.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<nlohmann::json> LoopbackServer::requests() const {
    std::vector<nlohmann::json> entries;
    std::ifstream input(directory_.path() + "/requests.jsonl");
    std::string line;
    // A log that does not exist gives an empty list; a line that is not valid JSON makes parse
    // throw.
    while (std::getline(input, line))
        if (!line.empty())
            entries.push_back(nlohmann::json::parse(line));
    return entries;
}

nlohmann::json LoopbackServer::singleRoute(const std::string& method, const std::string& path,
                                           const std::vector<nlohmann::json>& answers) {
    return {{"routes", nlohmann::json::array({{{"method", method}, {"path", path}, {"answers", answers}}})}};
}

std::map<std::string, std::string> LoopbackServer::formFields(const nlohmann::json& logged) {
    auto decode = [](std::string_view text) {
        std::string decoded;
        for (std::size_t index = 0; index < text.size(); ++index) {
            // Both hex digits must lie inside the text: "%41" becomes "A", while a cut-off "%4" is
            // copied as it stands.
            if (text[index] == '%' && index + 2 < text.size() &&
                std::isxdigit(static_cast<unsigned char>(text[index + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[index + 2]))) {
                decoded.push_back(static_cast<char>(std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16)));
                index += 2;
            } else {
                decoded.push_back(text[index]);
            }
        }
        return decoded;
    };
    std::map<std::string, std::string> fields;
    const std::string body = logged.value("body", "");
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = std::min(body.find('&', start), body.size());
        std::string_view pair = std::string_view(body).substr(start, end - start);
        // Without an equals sign the whole pair is the name and the value is empty; a repeated
        // name keeps its last value. So "a=1&b&a=2" gives a = "2" and b = "".
        std::size_t equals = std::min(pair.find('='), pair.size());
        fields[decode(pair.substr(0, equals))] = decode(pair.substr(std::min(equals + 1, pair.size())));
        start = end + 1;
    }
    return fields;
}

nlohmann::json LoopbackServer::eventStreamAnswer(const std::vector<std::string>& payloads) {
    nlohmann::json pieces = nlohmann::json::array();
    for (const auto& payload : payloads)
        pieces.push_back({{"text", "data: " + payload + "\n\n"}});
    return {{"status", 200}, {"pieces", pieces}};
}

} // namespace norvale::testing
