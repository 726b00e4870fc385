// How much the parallel engine run adds to the slowest engine: wall time divided by the slowest job's
// delay, for 1, 2, 8 and 32 engines whose delays are spread up to that slowest one. Target: at most 1.1.
// Two slowest delays: a quick 200 ms, where the fixed cost of waking the threads shows most, and 1 s,
// closer to a real service's answer.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using norvale::EngineJobEntry;
using norvale::SiliconFlowTranslationRuntime;
using norvale::TranslationEngineResponse;

constexpr int rounds = 7;

double runOnce(std::size_t engineCount, milliseconds slowestDelay) {
    std::vector<EngineJobEntry> entries;
    for (std::size_t i = 0; i < engineCount; ++i) {
        // Engine i answers after (i + 1) / n of the slowest delay; the last one is the slowest.
        const auto delay = slowestDelay * static_cast<long>(i + 1) / static_cast<long>(engineCount);
        entries.push_back({i, [delay, i] {
                               std::this_thread::sleep_for(delay);
                               TranslationEngineResponse result;
                               result.id = "engine-" + std::to_string(i);
                               result.isAvailable = true;
                               return result;
                           }});
    }
    const auto start = steady_clock::now();
    auto results = SiliconFlowTranslationRuntime::runEnginesInParallel(std::move(entries));
    const auto wall = duration<double>(steady_clock::now() - start).count();
    if (results.size() != engineCount)
        std::fprintf(stderr, "lost results: %zu of %zu\n", results.size(), engineCount);
    return wall / duration<double>(slowestDelay).count();
}

} // namespace

int main() {
    for (milliseconds slowestDelay : {milliseconds(200), milliseconds(1000)}) {
        std::printf("parallel engine run: wall time / slowest engine delay (%lld ms), median of %d rounds\n",
                    static_cast<long long>(slowestDelay.count()), rounds);
        for (std::size_t engineCount : {1, 2, 8, 32}) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(runOnce(engineCount, slowestDelay));
            std::sort(ratios.begin(), ratios.end());
            std::printf("  %2zu engines: ratio %.3f (best %.3f, worst %.3f)\n", engineCount, ratios[rounds / 2],
                        ratios.front(), ratios.back());
        }
    }
    return 0;
}
