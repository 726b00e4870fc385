// Prints how long the prewarm takes to a healthy local server, next to the stand-in server's own
// start-up, and what adopting an already running server costs.
#include "backend/local/LocalModelPrewarm.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/localserver/LocalServerListener.h"
#include "common/localserver/LocalServerProcess.h"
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The stand-in's own start-up: spawn to the first healthy answer, polled every millisecond.
double standInStartup(const LocalServerSandbox& sandbox) {
    const int port = LocalServerSandbox::freeLoopbackPort();
    const auto start = Clock::now();
    auto child = norvale::LocalServerProcess::spawn(
        sandbox.runtimeRoot() / "bin" / "llama-server",
        norvale::localServerArguments(sandbox.runtimeRoot() / "models" / "Qwen_Qwen3-0.6B-Q4_K_M.gguf", port),
        sandbox.runtimeRoot() / "bin");
    while (!norvale::isLocalServerHealthy(port) && millisecondsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double elapsed = millisecondsSince(start);
    child.stop();
    return elapsed;
}

} // namespace

int main() {
    constexpr int rounds = 10;
    std::vector<double> standIn, prewarm, adoptProbe, adoptPrewarm, listenerTable;
    for (int round = 0; round < rounds; ++round) {
        LocalServerSandbox sandbox;
        sandbox.applyToThisProcess();
        standIn.push_back(standInStartup(sandbox));

        auto start = Clock::now();
        auto reply = norvale::prewarmLocalModels(std::nullopt);
        prewarm.push_back(millisecondsSince(start));
        if (reply.statusText != "本地模型预热完成：1/1") {
            std::fprintf(stderr, "prewarm failed: %s\n", reply.results.front().statusText.c_str());
            return 1;
        }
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
    const double overhead = median(prewarm) - median(standIn);
    std::printf("local server: stand-in start-up to healthy (1 ms polling): median %.1f ms\n", median(standIn));
    std::printf("local server: prewarm to healthy server: median %.1f ms, %.1f ms above the stand-in's start-up "
                "(target: at most 150 ms above)\n",
                median(prewarm), overhead);
    std::printf("local server: adopting a running server: one health probe median %.2f ms, whole prewarm median "
                "%.2f ms (target: under 5 ms)\n",
                median(adoptProbe), median(adoptPrewarm));
    std::printf("local server: of which reading the listener tables: median %.2f ms\n", median(listenerTable));
    return 0;
}
