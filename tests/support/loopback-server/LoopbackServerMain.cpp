// A stand-in for outside services and the local model server in tests.
//
//     NorvaleLoopbackServer <routes.json> <requests.jsonl> <port-file>
//
// It listens on 127.0.0.1 at a free port, writes that port to <port-file> once it accepts
// connections, logs every request as one JSON line (method, path, query, lower-cased headers, body
// or bodyBase64 when the body is not UTF-8) before answering, and answers from the routes file:
//
//     {"routes": [{"method": "POST", "path": "/v1/chat/completions", "answers": [ANSWER, ...]}]}
//
// The answers of a route are used in turn; the last one repeats. An ANSWER is an object with:
//   "status" (default 200), "headers" (object), "delayMs" (before answering),
//   "awaitRequests": N (before the delay, wait until the server has received N requests in all, so
//   a test can tell requests sent side by side from requests sent one after another; after 10 s
//   without them the answer is a 504 "requests did not arrive together"), and one of
//   "body" / "bodyBase64"          a whole body;
//   "pieces": [{"text" | "base64", "delayMs"}]
//                                  a chunked body written piece by piece after each delay, cut
//                                  further at the byte offsets of "splitAt" and every
//                                  "splitEvery" bytes, with "splitDelayMs" (default 5) before
//                                  each extra cut;
//   "stall": true                  the request is read and never answered.
// A "Range" request header is logged and otherwise left to the route: the answer goes out exactly
// as written. An unknown route answers 404 "no route". The process ends when it is killed, or with its parent.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;

std::string base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        auto position = alphabet.find(c);
        if (position == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(position);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(value >> bits) & 0x3F]);
        }
    }
    if (bits > 0)
        out.push_back(alphabet[(value << (6 - bits)) & 0x3F]);
    while (out.size() % 4 != 0)
        out.push_back('=');
    return out;
}

bool isUTF8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void sleepMilliseconds(long milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class Routes {
public:
    explicit Routes(json routes) : routes_(std::move(routes)) {}

    // The next answer of the route, or nullopt when none matches.
    std::optional<json> nextAnswer(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex_);
        const json& list = routes_.value("routes", json::array());
        for (std::size_t index = 0; index < list.size(); ++index) {
            const json& route = list[index];
            if (route.value("method", "GET") != method || route.value("path", "") != path)
                continue;
            const json& answers = route.value("answers", json::array());
            if (answers.empty())
                return json::object();
            std::size_t& used = used_[index];
            const json& answer = answers[std::min(used, answers.size() - 1)];
            ++used;
            return answer;
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    json routes_;
    std::map<std::size_t, std::size_t> used_;
};

// How many requests have arrived so far, for answers that wait until enough are in flight together.
class RequestCount {
public:
    void arrived() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // True once `count` requests have arrived; false when they have not within 10 s.
    bool awaitAtLeast(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

class RequestLog {
public:
    explicit RequestLog(const std::string& path) : file_(std::fopen(path.c_str(), "ae")) {}

    void write(const httplib::Request& request) {
        json entry = json::object();
        entry["method"] = request.method;
        entry["path"] = request.path;
        json query = json::object();
        for (const auto& [key, value] : request.params)
            query[key] = value;
        entry["query"] = query;
        json headers = json::object();
        for (const auto& [key, value] : request.headers)
            headers[lowercase(key)] = value;
        entry["headers"] = headers;
        if (isUTF8(request.body))
            entry["body"] = request.body;
        else
            entry["bodyBase64"] = base64Encode(request.body);
        std::string line = entry.dump() + "\n";
        std::lock_guard lock(mutex_);
        if (file_) {
            std::fwrite(line.data(), 1, line.size(), file_);
            std::fflush(file_);
        }
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
};

std::string pieceBytes(const json& piece) {
    if (piece.contains("base64"))
        return base64Decode(piece.value("base64", ""));
    return piece.value("text", "");
}

struct Segment {
    std::string bytes;
    long delayMs = 0;
};

// The writes of a "pieces" answer: every piece after its delay, cut further where asked.
std::vector<Segment> streamSegments(const json& answer) {
    std::string whole;
    std::map<std::size_t, long> delays; // offset where a write starts -> its delay
    for (const json& piece : answer.value("pieces", json::array())) {
        delays[whole.size()] = piece.value("delayMs", 0L);
        whole += pieceBytes(piece);
    }
    long splitDelay = answer.value("splitDelayMs", 5L);
    std::set<std::size_t> cuts;
    for (const auto& [offset, delay] : delays)
        cuts.insert(offset);
    for (const json& offset : answer.value("splitAt", json::array()))
        if (offset.is_number_unsigned() && offset.get<std::size_t>() < whole.size())
            cuts.insert(offset.get<std::size_t>());
    std::size_t every = answer.value("splitEvery", 0UL);
    for (std::size_t offset = every; every > 0 && offset < whole.size(); offset += every)
        cuts.insert(offset);
    cuts.insert(whole.size());

    std::vector<Segment> segments;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        if (cut <= start)
            continue;
        auto delay = delays.find(start);
        segments.push_back({whole.substr(start, cut - start), delay != delays.end() ? delay->second : splitDelay});
        start = cut;
    }
    return segments;
}

void answer(const json& spec, httplib::Response& response, RequestCount& requests) {
    if (spec.contains("awaitRequests") && !requests.awaitAtLeast(spec.value("awaitRequests", 0UL))) {
        response.status = 504;
        response.set_content("requests did not arrive together", "text/plain");
        return;
    }
    sleepMilliseconds(spec.value("delayMs", 0L));
    if (spec.value("stall", false)) {
        for (;;)
            sleepMilliseconds(1000);
    }
    response.status = spec.value("status", 200);
    std::string contentType = spec.contains("pieces") ? "text/event-stream" : "application/json";
    json headers = spec.value("headers", json::object());
    for (const auto& [name, value] : headers.items()) {
        if (lowercase(name) == "content-type")
            contentType = value.get<std::string>();
        else
            response.set_header(name.c_str(), value.get<std::string>());
    }
    if (spec.contains("pieces")) {
        auto segments = std::make_shared<std::vector<Segment>>(streamSegments(spec));
        response.set_chunked_content_provider(contentType, [segments](std::size_t, httplib::DataSink& sink) {
            for (const Segment& segment : *segments) {
                sleepMilliseconds(segment.delayMs);
                if (!sink.write(segment.bytes.data(), segment.bytes.size()))
                    return false;
            }
            sink.done();
            return true;
        });
        return;
    }
    std::string body =
        spec.contains("bodyBase64") ? base64Decode(spec.value("bodyBase64", "")) : spec.value("body", "");
    response.set_content(body, contentType.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: NorvaleLoopbackServer <routes.json> <requests.jsonl> <port-file>\n";
        return 2;
    }
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;

    json routesJson;
    try {
        std::ifstream input(argv[1]);
        routesJson = json::parse(input);
    } catch (const std::exception& error) {
        std::cerr << "unreadable routes file: " << error.what() << "\n";
        return 2;
    }
    Routes routes(std::move(routesJson));
    RequestLog log(argv[2]);
    RequestCount arrivals;

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto handler = [&](const httplib::Request& request, httplib::Response& response) {
        log.write(request);
        arrivals.arrived();
        // The route alone decides the status and the bytes of its answer. Left in place, the parsed
        // Range would make the library cut a canned body itself (and add its own Content-Range),
        // so a test of a client's resume would see a transfer no real server sends. The request
        // object is the library's own mutable one, handed to us as const.
        const_cast<httplib::Request&>(request).ranges.clear();
        auto spec = routes.nextAnswer(request.method, request.path);
        if (!spec) {
            response.status = 404;
            response.set_content("no route", "text/plain");
            return;
        }
        answer(*spec, response, arrivals);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "could not bind a loopback port\n";
        return 1;
    }
    std::string portFile = argv[3];
    {
        std::ofstream output(portFile + ".partial");
        output << port << "\n";
    }
    std::rename((portFile + ".partial").c_str(), portFile.c_str());
    server.listen_after_bind();
    return 0;
}
