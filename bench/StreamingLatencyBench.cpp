// Streaming latency of "translate_stream": the time from the moment the loopback server writes an
// event of a streamed model answer to the moment the matching "delta" line can be read from the
// backend's standard output. Target: under 1 ms at the median.
//
// The server runs in this process (so both ends read one clock) and answers an OpenAI-compatible
// chat request with events a few milliseconds apart, each adding one numbered word to the
// translation, so every event produces exactly one delta and no event waits behind another.
//
//     StreamingLatencyBench [runs] [events per run]    (default 10 runs of 40 events)
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ProviderKeyVariables.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using norvale::testing::ChildProcess;
using norvale::testing::ChildProcessOptions;

constexpr auto eventGap = std::chrono::milliseconds(5);

// The word event `index` adds; fixed width, so no word is a prefix of another.
std::string word(std::size_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "w%03zu", index);
    return text;
}

std::string chatEvent(const std::string& content) {
    return "data: " + json{{"choices", json::array({{{"delta", {{"content", content}}}}})}}.dump() + "\n\n";
}

// The index of the first numbered word in a line, or -1.
long wordIndex(const std::string& text) {
    for (std::size_t at = text.find('w'); at != std::string::npos; at = text.find('w', at + 1)) {
        if (at + 4 <= text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[at + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[at + 3])))
            return std::strtol(text.substr(at + 1, 3).c_str(), nullptr, 10);
    }
    return -1;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::size_t events = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 40;

    // When each event of the current run was written, in steady-clock ticks (0: not yet).
    std::vector<std::atomic<Clock::rep>> writtenAt(events);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/event-stream", [&, next = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                if (next == 0) {
                    const std::string opening = chatEvent(R"({"translations":[{"id":0,"text":")");
                    sink.write(opening.data(), opening.size());
                }
                if (next == events) {
                    const std::string closing = chatEvent(R"("}]})") + "data: [DONE]\n\n";
                    sink.write(closing.data(), closing.size());
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(eventGap);
                const std::string event = chatEvent(word(next) + " ");
                writtenAt[next] = Clock::now().time_since_epoch().count();
                sink.write(event.data(), event.size());
                ++next;
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    norvale::testing::TemporaryDirectory home;
    ChildProcessOptions options;
    options.arguments = {"translate_stream"};
    options.environment["HOME"] = home.path();
    for (const char* name : norvale::testing::providerKeyVariables)
        options.environment[name] = std::nullopt;
    for (const char* name : {"NORVALE_ENGINE_IDS", "NORVALE_DEBUG", "NORVALE_ENABLE_REASONING"})
        options.environment[name] = std::nullopt;
    const json request = {{"sourceText", "Some text to translate"},
                          {"sourceLanguage", "en"},
                          {"targetLanguage", "zh-Hans"},
                          {"mode", "screenshot"},
                          {"openapiApiKey", "sk-bench"},
                          {"engineIds", {"bench"}},
                          {"providerConfigs",
                           {{{"id", "bench"},
                             {"providerId", "openapi"},
                             {"baseUrl", "http://127.0.0.1:" + std::to_string(port) + "/v1"},
                             {"customModel", "bench-model"}}}}};

    // One run of a reader process: each output line that names an event's word is timed against
    // that event's write. Returns false when the process could not be started or fed.
    auto measureRun = [&](const std::string& program, const ChildProcessOptions& childOptions, const std::string& input,
                          std::vector<double>& latencies, std::vector<double>& firstLatencies) {
        for (auto& moment : writtenAt)
            moment = 0;
        ChildProcess reader(program, childOptions);
        if (!reader.writeInput(input))
            return false;
        reader.closeInput();
        std::vector<bool> seen(events, false);
        while (auto output = reader.readLine(std::chrono::seconds(30))) {
            const Clock::time_point readAt = Clock::now();
            const long index = wordIndex(*output);
            if (index < 0 || static_cast<std::size_t>(index) >= events || seen[index] || writtenAt[index] == 0)
                continue;
            seen[index] = true;
            const Clock::time_point written{Clock::duration(writtenAt[index].load())};
            latencies.push_back(std::chrono::duration<double, std::milli>(readAt - written).count());
            if (index == 0)
                firstLatencies.push_back(latencies.back());
        }
        reader.waitForExit(std::chrono::seconds(10));
        return true;
    };

    // The floor on this machine: the curl program relaying the same stream to its standard output
    // unbuffered, when it is installed. Runs alternate, so both see the same load.
    const std::string curlProgram = "/usr/bin/curl";
    const bool haveBaseline = ::access(curlProgram.c_str(), X_OK) == 0;
    ChildProcessOptions curlOptions;
    curlOptions.arguments = {"--silent",
                             "--no-buffer",
                             "--data-binary",
                             "@-",
                             "--header",
                             "Content-Type: application/json",
                             "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions"};

    std::vector<double> latencies, baseline, firstLatencies, firstBaseline; // milliseconds
    for (int run = 0; run < runs; ++run) {
        if (!measureRun(norvale::testing::builtProgram("NorvaleBackend"), options, request.dump() + "\n", latencies,
                        firstLatencies))
            return 1;
        if (haveBaseline && !measureRun(curlProgram, curlOptions, "{}", baseline, firstBaseline))
            return 1;
    }
    server.stop();
    serving.join();

    if (latencies.empty()) {
        std::fprintf(stderr, "no delta line matched an event\n");
        return 1;
    }
    std::printf("translate_stream latency, server event write -> stdout delta line (%zu events, %d runs)\n",
                latencies.size(), runs);
    std::printf("  median %.3f ms, p90 %.3f ms, max %.3f ms (target: median under 1 ms)\n", percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 1.0));
    std::printf("  the first event of a run alone: median %.3f ms\n", percentile(firstLatencies, 0.5));
    if (!baseline.empty())
        std::printf("  floor, curl relaying the same events: median %.3f ms, p90 %.3f ms (%zu events)\n",
                    percentile(baseline, 0.5), percentile(baseline, 0.9), baseline.size());
    return 0;
}
