// Many "translate" runs, each with 32 engines side by side, against one loopback service that answers
// late, with errors, or with cut-off bodies. Every run must end normally with one reply line that lists
// the engines in request order, however the answers go.
#include "tests/support/LoopbackServer.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

constexpr int engineCount = 32;
constexpr int runsAtOnce = 4; // bounded so that the whole test stays short on a shared machine

// 200 runs; under the sanitizers, where every backend run is several times slower, 40, so the whole
// test run stays within its time. NORVALE_STRESS_RUNS asks for another number (say, a long run by hand).
int runCount() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int defaultRuns = 40;
#else
    constexpr int defaultRuns = 200;
#endif
    const char* asked = std::getenv("NORVALE_STRESS_RUNS");
    const int runs = asked != nullptr ? std::atoi(asked) : 0;
    return runs > 0 ? runs : defaultRuns;
}

std::string translationsJSON(const std::string& text) {
    return json{{"translations", json::array({{{"id", 0}, {"text", text}, {"sourceLanguage", "en"}}})}}.dump();
}

std::string chatBody(const std::string& content) {
    return json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump();
}

// The answers of one engine's route, used in turn: good ones after a random delay, errors, bodies cut
// off in the middle, and streams that stop half-way.
std::vector<json> faultyAnswers(int engine, int runs, std::mt19937& random) {
    const std::string good = chatBody(translationsJSON("译" + std::to_string(engine)));
    std::vector<json> answers;
    for (int index = 0; index < runs; ++index) {
        const int delay = std::uniform_int_distribution<int>(0, 40)(random);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            answers.push_back({{"status", 500}, {"body", R"({"error":{"message":"overloaded"}})"}, {"delayMs", delay}});
            break;
        case 1:
            answers.push_back({{"body", good.substr(0, good.size() / 2)}, {"delayMs", delay}});
            break;
        case 2: {
            const json cutOff = {{"text", R"(data: {"choices":[{"delta":)"}, {"delayMs", delay}};
            answers.push_back({{"pieces", json::array({cutOff})}});
            break;
        }
        default:
            answers.push_back({{"body", good}, {"delayMs", delay}});
        }
    }
    return answers;
}

class FaultyServiceStressTest : public testing::TranslateTest {};

TEST_F(FaultyServiceStressTest, EveryRunEndsWithOneReplyInEngineOrder) {
    const int runs = runCount();
    std::mt19937 random(20261214);
    json routes = {{"routes", json::array()}};
    json request = {{"sourceText", "Good morning, everyone."},
                    {"sourceLanguage", "en"},
                    {"targetLanguage", "zh-Hans"},
                    {"mode", "input"},
                    {"openapiApiKey", "sk-test"},
                    {"engineIds", json::array()},
                    {"providerConfigs", json::array()}};
    for (int engine = 0; engine < engineCount; ++engine)
        routes["routes"].push_back({{"method", "POST"},
                                    {"path", "/e" + std::to_string(engine) + "/chat/completions"},
                                    {"answers", faultyAnswers(engine, runs, random)}});
    LoopbackServer server(routes);
    std::vector<std::string> ids;
    for (int engine = 0; engine < engineCount; ++engine) {
        ids.push_back("engine-" + std::to_string(engine));
        request["engineIds"].push_back(ids.back());
        request["providerConfigs"].push_back({{"id", ids.back()},
                                              {"providerId", "openapi"},
                                              {"baseUrl", server.url("/e" + std::to_string(engine))},
                                              {"customModel", "test-model"}});
    }
    testing::ProcessOptions options;
    options.arguments = {"translate"};
    options.standardInput = request.dump() + "\n";
    options.environment = processEnvironment();
    options.timeout = std::chrono::seconds(60);

    std::atomic<int> next{0};
    std::vector<std::vector<std::string>> failures(runsAtOnce);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < runsAtOnce; ++worker)
        workers.emplace_back([&, worker] {
            for (int run = next++; run < runs; run = next++) {
                const testing::ProcessResult result =
                    testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
                const std::string where = "run " + std::to_string(run) + ": ";
                const auto lines = result.outputLines();
                if (result.exitStatus != 0 || lines.size() != 1) {
                    failures[worker].push_back(where + "status " + std::to_string(result.exitStatus) + ", " +
                                               std::to_string(lines.size()) + " lines, " + result.standardError);
                    continue;
                }
                const json reply = json::parse(lines[0], nullptr, false);
                std::vector<std::string> order;
                if (reply.is_object() && reply.contains("results") && reply["results"].is_array())
                    for (const json& result : reply["results"]) {
                        order.push_back(result.value("id", ""));
                        const std::string expected = "译" + order.back().substr(order.back().find('-') + 1);
                        const bool available = result.value("isAvailable", false);
                        if (available ? result.value("translatedText", "") != expected
                                      : result.value("statusText", "").empty())
                            failures[worker].push_back(where + "result " + result.dump());
                    }
                if (order != ids)
                    failures[worker].push_back(where + "reply out of order or incomplete: " + lines[0]);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const auto& list : failures)
        for (const std::string& failure : list)
            ADD_FAILURE() << failure;
}

} // namespace
} // namespace norvale
