// A stand-in llama-server for tests: the same command line, health path and chat endpoint, with its
// behaviour chosen by environment variables and every start and request logged as a JSON line.
//
// Environment:
//   STAND_IN_LLAMA_LOG               JSON-lines log file (appended; nothing is logged when unset)
//   STAND_IN_LLAMA_STARTUP_DELAY_MS  /health answers 503 ("loading") for this long after start
//   STAND_IN_LLAMA_EXIT_AT_ONCE      exit with status 1 right after logging the start
//   STAND_IN_LLAMA_NEVER_HEALTHY     /health answers 503 forever
//   STAND_IN_LLAMA_ANSWER            the assistant content of every chat answer
//   STAND_IN_LLAMA_SSE_PIECE_BYTES   streamed answers are written in pieces of this many bytes
//   STAND_IN_LLAMA_CRLF              streamed lines end in CR LF instead of LF
//   STAND_IN_LLAMA_IDLE_EXIT_SECONDS exit after this long without a request (default 60)
// It never touches the lock or pid files of the programs that start it.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

std::string environmentText(const char* key, const char* fallback = "") {
    const char* value = std::getenv(key);
    return value != nullptr ? value : fallback;
}

long environmentNumber(const char* key, long fallback) {
    const char* value = std::getenv(key);
    if (value == nullptr || *value == '\0')
        return fallback;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    return end != nullptr && *end == '\0' ? number : fallback;
}

bool environmentFlag(const char* key) {
    std::string value = environmentText(key);
    return !value.empty() && value != "0";
}

// One write per line with O_APPEND, so several stand-ins can share one log.
void logLine(const ordered_json& record) {
    static std::mutex mutex;
    std::string path = environmentText("STAND_IN_LLAMA_LOG");
    if (path.empty())
        return;
    std::string line = record.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex);
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    ssize_t ignored = ::write(descriptor, line.data(), line.size());
    (void)ignored;
    ::close(descriptor);
}

// Exactly the options llama-server is started with; each must appear once.
const std::set<std::string> valueOptions = {"--model",   "--alias",      "--host",    "--port",
                                            "--ctx-size", "--parallel",   "--threads", "--gpu-layers",
                                            "--reasoning", "--timeout",    "--sleep-idle-seconds"};
const std::set<std::string> flagOptions = {"--no-ui"};

bool parseArguments(int argc, char** argv, std::map<std::string, std::string>& options) {
    for (int index = 1; index < argc; ++index) {
        std::string option = argv[index];
        if (options.count(option))
            return false;
        if (flagOptions.count(option)) {
            options[option] = "";
        } else if (valueOptions.count(option) && index + 1 < argc) {
            options[option] = argv[++index];
        } else {
            return false;
        }
    }
    return options.size() == valueOptions.size() + flagOptions.size();
}

std::string chatAnswerContent() {
    return environmentText("STAND_IN_LLAMA_ANSWER",
                           R"({"translations":[{"id":0,"text":"译文","sourceLanguage":"en"}]})");
}

// The streamed answer: one delta event per Unicode scalar of the content, then a finish event.
std::string streamedAnswer(const std::string& content, const std::string& lineEnd) {
    std::string stream;
    auto event = [&](const ordered_json& payload) { stream += "data: " + payload.dump() + lineEnd + lineEnd; };
    for (std::size_t position = 0; position < content.size();) {
        unsigned char lead = static_cast<unsigned char>(content[position]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ordered_json payload = {{"choices", {{{"delta", {{"content", content.substr(position, length)}}}}}}};
        event(payload);
        position += length;
    }
    event({{"choices", {{{"delta", ordered_json::object()}, {"finish_reason", "stop"}}}}});
    stream += "data: [DONE]" + lineEnd + lineEnd;
    return stream;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    const bool argumentsValid = parseArguments(argc, argv, options);

    ordered_json start = {{"event", "start"}, {"pid", ::getpid()}};
    ordered_json arguments = ordered_json::array();
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    start["argv"] = arguments;
    char cwd[4096] = {};
    start["cwd"] = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    ordered_json environment = ordered_json::object();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        std::string key = text.substr(0, equals);
        if (key == "TOKENIZERS_PARALLELISM" || key.rfind("NORVALE_", 0) == 0)
            environment[key] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    start["env"] = environment;
    start["argumentsValid"] = argumentsValid;
    std::vector<int> openDescriptors;
    for (int descriptor = 3; descriptor < 64; ++descriptor)
        if (::fcntl(descriptor, F_GETFD) != -1)
            openDescriptors.push_back(descriptor);
    start["openDescriptors"] = openDescriptors;
    logLine(start);

    if (!argumentsValid)
        return 2;
    if (environmentFlag("STAND_IN_LLAMA_EXIT_AT_ONCE"))
        return 1;

    const auto startedAt = Clock::now();
    const auto startupDelay = std::chrono::milliseconds(environmentNumber("STAND_IN_LLAMA_STARTUP_DELAY_MS", 0));
    const bool neverHealthy = environmentFlag("STAND_IN_LLAMA_NEVER_HEALTHY");
    const std::string lineEnd = environmentFlag("STAND_IN_LLAMA_CRLF") ? "\r\n" : "\n";
    const long pieceBytes = environmentNumber("STAND_IN_LLAMA_SSE_PIECE_BYTES", 0);
    std::atomic<Clock::rep> lastRequest{Clock::now().time_since_epoch().count()};

    httplib::Server server;
    server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        lastRequest = Clock::now().time_since_epoch().count();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        logLine({{"event", "request"}, {"method", "GET"}, {"path", "/health"}});
        if (neverHealthy || Clock::now() - startedAt < startupDelay) {
            response.status = 503;
            response.set_content(R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
                                 "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        ordered_json record = {{"event", "request"},
                               {"method", "POST"},
                               {"path", "/v1/chat/completions"},
                               {"contentType", request.get_header_value("Content-Type")},
                               {"body", request.body}};
        logLine(record);
        ordered_json body = ordered_json::parse(request.body, nullptr, false);
        const std::string content = chatAnswerContent();
        if (body.is_object() && body.value("stream", false)) {
            auto stream = std::make_shared<std::string>(streamedAnswer(content, lineEnd));
            const std::size_t piece = pieceBytes > 0 ? static_cast<std::size_t>(pieceBytes) : stream->size();
            response.set_chunked_content_provider("text/event-stream",
                                                  [stream, piece](std::size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= stream->size()) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      std::size_t count = std::min(piece, stream->size() - offset);
                                                      sink.write(stream->data() + offset, count);
                                                      return true;
                                                  });
            return;
        }
        ordered_json answer = {
            {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                          {"finish_reason", "stop"}}}}};
        response.set_content(answer.dump(), "application/json");
    });

    const std::string host = options["--host"];
    const int port = std::atoi(options["--port"].c_str());
    if (!server.bind_to_port(host, port))
        return 3;

    const auto idleLimit = std::chrono::seconds(environmentNumber("STAND_IN_LLAMA_IDLE_EXIT_SECONDS", 60));
    std::atomic<bool> finished{false};
    std::thread idleWatch([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            auto last = Clock::time_point(Clock::duration(lastRequest.load()));
            if (Clock::now() - last >= idleLimit) {
                server.stop();
                return;
            }
        }
    });
    server.listen_after_bind();
    finished = true;
    idleWatch.join();
    return 0;
}
