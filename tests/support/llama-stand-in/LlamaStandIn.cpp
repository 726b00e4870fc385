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
//   STAND_IN_LLAMA_STALL_AFTER_BYTES streamed answers stop after this many bytes and hang until the server is
//                                    killed; a "stalled" record is logged when the hang begins
//   STAND_IN_LLAMA_CUT_AFTER_BYTES   streamed answers end after this many bytes with the connection closed
//   STAND_IN_LLAMA_GARBAGE           chat requests are answered 200 with a body that is not JSON
// Translation answers (requests with a response format; the segment is read from "Input JSON:"):
//   STAND_IN_LLAMA_ECHO              translate each segment into itself
//   STAND_IN_LLAMA_MARKED_ECHO       translate each segment into "译" followed by itself, as realtime answers do
//   STAND_IN_LLAMA_TRUNCATE_ABOVE    segments longer than this many characters end with "length"
//   STAND_IN_LLAMA_CONTEXT_ABOVE     segments longer than this many characters get a context-size error
//   STAND_IN_LLAMA_LEAK_FIRST        the first K chat answers repeat the prompt
//   STAND_IN_LLAMA_ANSWER_JAPANESE   answer in Japanese
// Realtime answers (requests with a one-element "stop" list and no response format; the text is read from the
// <NV_TEXT> tags of the user message, or is the whole message): "译" followed by the text, unless
// STAND_IN_LLAMA_ANSWER gives the answer. ECHO answers the text itself, LEAK_FIRST repeats the system
// prompt, and TRUNCATE_ABOVE and CONTEXT_ABOVE apply to the text as above.
//   STAND_IN_LLAMA_REALTIME_ANSWERS  a JSON array of strings: the answers of the first chat requests,
//                                    in order (after the size and leak rules)
// Dictionary answers (requests without a response format):
//   STAND_IN_LLAMA_LEARNER_SENSES    senses in the learner answer (default 3; 0 answers nothing usable)
//   STAND_IN_LLAMA_FALLBACK_MEANINGS the Chinese fallback's answer (default "银行；河岸；储备")
// Validation servers (alias "norvale-validation", started without "--sleep-idle-seconds"):
//   STAND_IN_LLAMA_VALIDATION_ANSWER the content of the answer (default "你好。")
//   STAND_IN_LLAMA_VALIDATION_STATUS answer with this status and a JSON error body instead
//   STAND_IN_LLAMA_OUTPUT_BYTES      write this many bytes of log lines to standard error (and one line to
//                                    standard output) before listening, as a loading server does
// It never touches the lock or pid files of the programs that start it.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
const std::set<std::string> valueOptions = {
    "--model",   "--alias",      "--host",      "--port",    "--ctx-size",          "--parallel",
    "--threads", "--gpu-layers", "--reasoning", "--timeout", "--sleep-idle-seconds"};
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
    // A validation server lives only for one check and has no idle sleep.
    const bool validation = options.count("--alias") && options["--alias"] == "norvale-validation";
    const std::size_t required = valueOptions.size() + flagOptions.size() - (validation ? 1 : 0);
    return options.size() == required && (!validation || !options.count("--sleep-idle-seconds"));
}

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

std::string translationAnswer(const std::string& text) {
    return ordered_json({{"translations", {{{"id", 0}, {"text", text}, {"sourceLanguage", "en"}}}}}).dump();
}

// The segment text of the last user message's "Input JSON:" object, or empty.
std::string segmentText(const ordered_json& body) {
    if (!body.contains("messages") || !body["messages"].is_array() || body["messages"].empty())
        return "";
    const ordered_json& last = body["messages"].back();
    std::string content = last.value("content", "");
    std::size_t start = content.find('{');
    if (start == std::string::npos)
        return "";
    ordered_json input = ordered_json::parse(content.substr(start), nullptr, false);
    if (!input.is_object() || !input.contains("segments") || input["segments"].empty())
        return "";
    return input["segments"][0].value("text", "");
}

struct ChatAnswer {
    int status = 200;
    std::string content;
    std::string finishReason = "stop";
    std::string errorBody;
};

ChatAnswer dictionaryAnswer(const ordered_json& body) {
    std::string system;
    if (body.contains("messages") && !body["messages"].empty())
        system = body["messages"][0].value("content", "");
    ChatAnswer answer;
    if (system.rfind("你是英汉学习词典", 0) == 0) {
        answer.content = environmentText("STAND_IN_LLAMA_FALLBACK_MEANINGS", "银行；河岸；储备");
    } else if (system.rfind("You are a concise Collins-style", 0) == 0) {
        answer.content = "An organization that keeps and lends money.\nThe land along the side of a river.\n"
                         "A stock of something kept for later use.";
    } else {
        static const ordered_json senses = ordered_json::array({
            {{"chineseMeaning", "银行"},
             {"englishDefinition", "An organization that keeps and lends money."},
             {"chineseExplanation", "保管和借出钱的机构。"}},
            {{"chineseMeaning", "河岸"},
             {"englishDefinition", "The land along the side of a river."},
             {"chineseExplanation", "河流两边的陆地。"}},
            {{"chineseMeaning", "储备"},
             {"englishDefinition", "A stock of something kept for later use."},
             {"chineseExplanation", "留作以后使用的存货。"}},
            {{"chineseMeaning", "倾斜转弯"},
             {"englishDefinition", "To tilt an aircraft when turning."},
             {"chineseExplanation", "飞机转弯时侧倾。"}},
        });
        long count = std::clamp(environmentNumber("STAND_IN_LLAMA_LEARNER_SENSES", 3), 0L, 4L);
        ordered_json entries = ordered_json::array();
        for (long index = 0; index < count; ++index)
            entries.push_back(senses[static_cast<std::size_t>(index)]);
        answer.content = count == 0 ? "I cannot help with that." : ordered_json({{"entries", entries}}).dump();
    }
    return answer;
}

// The text of a realtime request: inside the user message's <NV_TEXT> tags, else the whole message.
std::string realtimeText(const ordered_json& body) {
    if (!body.contains("messages") || !body["messages"].is_array() || body["messages"].empty())
        return "";
    std::string content = body["messages"].back().value("content", "");
    const std::string open = "<NV_TEXT>\n";
    const std::string close = "\n</NV_TEXT>";
    if (content.starts_with(open) && content.ends_with(close) && content.size() >= open.size() + close.size())
        return content.substr(open.size(), content.size() - open.size() - close.size());
    return content;
}

ChatAnswer chatAnswer(const ordered_json& body, long answerNumber) {
    if (body.is_object() && body.value("model", "") == "norvale-validation") {
        ChatAnswer answer;
        if (long status = environmentNumber("STAND_IN_LLAMA_VALIDATION_STATUS", 0); status > 0) {
            answer.status = static_cast<int>(status);
            answer.errorBody = R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"model failed"}})";
        }
        answer.content = environmentText("STAND_IN_LLAMA_VALIDATION_ANSWER", "你好。");
        return answer;
    }
    // The realtime program's requests stop at one sequence; the backend's carry a longer stop list.
    const bool realtime = body.is_object() && !body.contains("response_format") && body.contains("stop") &&
                          body["stop"].is_array() && body["stop"].size() == 1;
    if (!realtime && (!body.is_object() || !body.contains("response_format")))
        return dictionaryAnswer(body);
    ChatAnswer answer;
    const std::string segment = realtime ? realtimeText(body) : segmentText(body);
    const long contextLimit = environmentNumber("STAND_IN_LLAMA_CONTEXT_ABOVE", -1);
    if (contextLimit >= 0 && characterCount(segment) > static_cast<std::size_t>(contextLimit)) {
        answer.status = 400;
        answer.errorBody = R"({"error":{"code":400,"type":"exceed_context_size_error","n_prompt_tokens":3100,)"
                           R"("n_ctx":2048,"message":"the request exceeds the available context size"}})";
        return answer;
    }
    if (answerNumber <= environmentNumber("STAND_IN_LLAMA_LEAK_FIRST", 0)) {
        answer.content =
            realtime ? body["messages"][0].value("content", "") : translationAnswer("Input JSON: " + segment);
        return answer;
    }
    const ordered_json scripted =
        ordered_json::parse(environmentText("STAND_IN_LLAMA_REALTIME_ANSWERS"), nullptr, false);
    if (realtime && scripted.is_array() && answerNumber <= static_cast<long>(scripted.size()) &&
        scripted[static_cast<std::size_t>(answerNumber - 1)].is_string())
        answer.content = scripted[static_cast<std::size_t>(answerNumber - 1)].get<std::string>();
    else if (realtime)
        answer.content = environmentFlag("STAND_IN_LLAMA_ECHO")
                             ? segment
                             : environmentText("STAND_IN_LLAMA_ANSWER", ("译" + segment).c_str());
    else if (environmentFlag("STAND_IN_LLAMA_ANSWER_JAPANESE"))
        answer.content = translationAnswer("保存しました");
    else if (environmentFlag("STAND_IN_LLAMA_ECHO"))
        answer.content = translationAnswer(segment);
    else if (environmentFlag("STAND_IN_LLAMA_MARKED_ECHO"))
        answer.content = translationAnswer("译" + segment);
    else
        answer.content = environmentText("STAND_IN_LLAMA_ANSWER", translationAnswer("译文").c_str());
    const long truncateLimit = environmentNumber("STAND_IN_LLAMA_TRUNCATE_ABOVE", -1);
    if (truncateLimit >= 0 && characterCount(segment) > static_cast<std::size_t>(truncateLimit))
        answer.finishReason = "length";
    return answer;
}

// The streamed answer: one delta event per Unicode scalar of the content, then a finish event.
std::string streamedAnswer(const std::string& content, const std::string& finishReason, const std::string& lineEnd) {
    std::string stream;
    auto event = [&](const ordered_json& payload) { stream += "data: " + payload.dump() + lineEnd + lineEnd; };
    for (std::size_t position = 0; position < content.size();) {
        unsigned char lead = static_cast<unsigned char>(content[position]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ordered_json payload = {{"choices", {{{"delta", {{"content", content.substr(position, length)}}}}}}};
        event(payload);
        position += length;
    }
    event({{"choices", {{{"delta", ordered_json::object()}, {"finish_reason", finishReason}}}}});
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
    const long stallAfter = environmentNumber("STAND_IN_LLAMA_STALL_AFTER_BYTES", -1);
    const long cutAfter = environmentNumber("STAND_IN_LLAMA_CUT_AFTER_BYTES", -1);
    const bool garbage = environmentFlag("STAND_IN_LLAMA_GARBAGE");
    std::atomic<Clock::rep> lastRequest{Clock::now().time_since_epoch().count()};
    std::atomic<long> chatAnswers{0};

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
        if (garbage) {
            response.set_content("<html><body>502 Bad Gateway</body></html>\n\x01\xff", "application/json");
            return;
        }
        const ChatAnswer answer = chatAnswer(body, ++chatAnswers);
        if (answer.status != 200) {
            response.status = answer.status;
            response.set_content(answer.errorBody, "application/json");
            return;
        }
        if (body.is_object() && body.value("stream", false)) {
            auto stream = std::make_shared<std::string>(streamedAnswer(answer.content, answer.finishReason, lineEnd));
            // A stall or cut point inside the answer ends what is written there.
            const long limit = stallAfter >= 0 ? stallAfter : cutAfter;
            const std::size_t end =
                limit >= 0 ? std::min(stream->size(), static_cast<std::size_t>(limit)) : stream->size();
            const std::size_t piece = pieceBytes > 0 ? static_cast<std::size_t>(pieceBytes) : stream->size();
            response.set_chunked_content_provider(
                "text/event-stream", [stream, piece, end, stallAfter](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= end) {
                        if (end == stream->size()) {
                            sink.done();
                            return true;
                        }
                        if (stallAfter < 0)
                            return false; // httplib closes the connection mid-answer
                        logLine({{"event", "stalled"}, {"pid", ::getpid()}, {"bytes", end}});
                        for (;;)
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                    }
                    std::size_t count = std::min(piece, end - offset);
                    sink.write(stream->data() + offset, count);
                    return true;
                });
            return;
        }
        ordered_json reply = {{"choices",
                               {{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", answer.content}}},
                                 {"finish_reason", answer.finishReason}}}}};
        response.set_content(reply.dump(), "application/json");
    });

    if (long bytes = environmentNumber("STAND_IN_LLAMA_OUTPUT_BYTES", 0); bytes > 0) {
        std::printf("stand-in loading model\n");
        std::fflush(stdout);
        const std::string line = "load_tensors: loading model tensors, this can take a while\n";
        for (long written = 0; written < bytes; written += static_cast<long>(line.size()))
            std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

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
