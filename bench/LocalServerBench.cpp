// Prints how long the prewarm takes to a healthy local server, next to the stand-in server's own
// start-up, what adopting an already running server costs, and what the realtime engine's check of
// its ready server costs before every translated paragraph.
#include "backend/local/LocalModelPrewarm.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/localserver/LocalServerListener.h"
#include "common/localserver/LocalServerProcess.h"
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"
#include "tests/support/LocalServerSandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using norvale::testing::LocalServerSandbox;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: of 10 samples, index 5, the sixth smallest. `values` must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The stand-in's own start-up: spawn to the first healthy answer, polled every millisecond.
double standInStartup(const LocalServerSandbox& sandbox) {
    // Declared before the child, so the reservation object outlives it.
    const norvale::testing::ReservedLoopbackPort reserved;
    const int port = reserved.port();
    // The clock starts before the spawn, so creating the process is part of the figure.
    const auto start = Clock::now();
    auto child = norvale::LocalServerProcess::spawn(
        sandbox.runtimeRoot() / "bin" / "llama-server",
        norvale::localServerArguments(sandbox.runtimeRoot() / "models" / "Qwen_Qwen3-0.6B-Q4_K_M.gguf", port),
        sandbox.runtimeRoot() / "bin");
    // Waiting ends after 5 seconds even without a healthy answer, and the time waited is then
    // returned as the sample.
    while (!norvale::isLocalServerHealthy(port) && millisecondsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before the child is stopped, so that shutting down is not counted.
    const double elapsed = millisecondsSince(start);
    child.stop();
    return elapsed;
}

} // namespace

int main() {
    constexpr int rounds = 10;
    // Samples in milliseconds. The first two lists get one per round, 10 in all; the other three
    // get 20 per round, 200 in all.
    std::vector<double> standIn, prewarm, adoptProbe, adoptPrewarm, listenerTable;
    for (int round = 0; round < rounds; ++round) {
        LocalServerSandbox sandbox;
        // The prewarm is handed neither the sandbox nor a port, so the sandbox must be applied to
        // the process before it is called.
        sandbox.applyToThisProcess();
        // Measured in the same round as the prewarm, so that both medians come from similar
        // machine load. This server has its own port and is stopped before the prewarm starts.
        standIn.push_back(standInStartup(sandbox));

        auto start = Clock::now();
        auto reply = norvale::prewarmLocalModels(std::nullopt);
        prewarm.push_back(millisecondsSince(start));
        // The exact text reports one model of one as ready. Any other answer ends the benchmark
        // with status 1, because the adoption figures below need a running server.
        if (reply.statusText != "本地模型预热完成：1/1") {
            std::fprintf(stderr, "prewarm failed: %s\n", reply.results.front().statusText.c_str());
            return 1;
        }
        // The prewarm above has left a healthy server, so these calls find one instead of starting
        // it. The three costs are taken in turn, with the clock restarted before each, so a sample
        // covers a single call.
        for (int probe = 0; probe < 20; ++probe) {
            start = Clock::now();
            norvale::isLocalServerHealthy(sandbox.basicPort());
            adoptProbe.push_back(millisecondsSince(start));
            start = Clock::now();
            norvale::prewarmLocalModels(std::nullopt);
            adoptPrewarm.push_back(millisecondsSince(start));
            start = Clock::now();
            norvale::loopbackListenerOwnership(sandbox.basicPort());
            listenerTable.push_back(millisecondsSince(start));
        }
    }
    // The realtime engine against the server the last round left running: a fresh engine adopts it,
    // and a ready engine checks it once per translated paragraph.
    std::vector<double> engineAdopt, readyCheck;
    {
        LocalServerSandbox sandbox;
        sandbox.applyToThisProcess();
        // Not timed: it puts a server in place, so that the samples below hold no server start.
        norvale::prewarmLocalModels(std::nullopt);
        for (int round = 0; round < 50; ++round) {
            // A new engine per round has no ready server yet and must adopt one each time. It is
            // built before the clock starts and destroyed after the sample is stored, so neither
            // is counted.
            norvale::EmbeddedLLMTranslationEngine fresh;
            auto start = Clock::now();
            fresh.prepareServer(norvale::TranslationModelTier::basic);
            engineAdopt.push_back(millisecondsSince(start));
        }
        norvale::EmbeddedLLMTranslationEngine engine;
        // The first call does the adopting and is left out of the samples; the 500 calls after it
        // meet an engine that is already prepared.
        engine.prepareServer(norvale::TranslationModelTier::basic);
        for (int paragraph = 0; paragraph < 500; ++paragraph) {
            auto start = Clock::now();
            engine.prepareServer(norvale::TranslationModelTier::basic);
            readyCheck.push_back(millisecondsSince(start));
        }
    }
    // A difference of two medians, not the median of the per-round differences: 120 ms against 90
    // ms gives 30 ms.
    const double overhead = median(prewarm) - median(standIn);
    // The targets are only printed beside the figures. Missing one does not change the exit
    // status.
    std::printf("local server: stand-in start-up to healthy (1 ms polling): median %.1f ms\n", median(standIn));
    std::printf("local server: prewarm to healthy server: median %.1f ms, %.1f ms above the stand-in's start-up "
                "(target: at most 150 ms above)\n",
                median(prewarm), overhead);
    std::printf("local server: adopting a running server: one health probe median %.2f ms, whole prewarm median "
                "%.2f ms (target: under 5 ms)\n",
                median(adoptProbe), median(adoptPrewarm));
    std::printf("local server: of which reading the listener tables: median %.2f ms\n", median(listenerTable));
    std::printf("local server: realtime engine adopting a running server: median %.2f ms (target: at most 5 ms)\n",
                median(engineAdopt));
    std::printf("local server: realtime engine's check of its ready server per paragraph: median %.3f ms "
                "(target: at most 0.5 ms)\n",
                median(readyCheck));
    return 0;
}
