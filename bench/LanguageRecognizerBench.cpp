// Prints how long the language recogniser takes per short text, first call apart.
#include "platform/language/LanguageRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    using Clock = std::chrono::steady_clock;
    // The last two samples are written in Han characters alone, without kana, so their script does
    // not tell Japanese from Chinese.
    const char* texts[] = {
        "Norvale supports offline translation",
        "Save your changes before closing the window.",
        "Nous devrions garder l'interface simple",
        "日本語を翻訳します",
        "澄帆譯支援離線翻譯",
        "Norvale 支持本地离线翻译",
        "한국어를 번역합니다",
        "Збережіть зміни перед закриттям вікна.",
        "日本語",
        "保存",
    };
    constexpr int rounds = 2000;

    // This pass must come before the sampling loop: it takes the one-time loading, which would
    // otherwise show up as the maximum below. The answers are discarded, as only time matters
    // here.
    auto start = Clock::now();
    for (const char* text : texts)
        norvale::dominantLanguage(text);
    double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    std::vector<double> perText;
    // Every call is a sample of its own, 2000 rounds of 10 texts giving 20000, in microseconds
    // where the first pass is in milliseconds.
    for (int round = 0; round < rounds; ++round) {
        for (const char* text : texts) {
            auto begin = Clock::now();
            norvale::dominantLanguage(text);
            perText.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
    }
    std::sort(perText.begin(), perText.end());
    // Needs the sorted samples. The index is cut to a whole number: for the median of 20000, 0.5 ×
    // 19999 = 9999.5 reads element 9999.
    auto at = [&](double fraction) { return perText[static_cast<std::size_t>(fraction * (perText.size() - 1))]; };
    std::printf("language recogniser: first pass over %zu texts %.1f ms (loads the transliterators)\n",
                std::size(texts), firstMs);
    std::printf("language recogniser: per short text after that: median %.1f us, p90 %.1f us, p99 %.1f us, "
                "max %.1f us (%zu calls)\n",
                at(0.5), at(0.9), at(0.99), perText.back(), perText.size());
    return 0;
}
