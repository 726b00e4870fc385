// Rendering the translation patches of every paragraph of a rendered 1920 × 1080 screenshot (about
// thirty paragraphs, English and Chinese, light and dark): total time per image on one thread,
// recognition excluded, once every font has been used.
#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/PatchRenderer.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/SampleScreenshot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace norvale;

namespace {

// The steady clock only moves forward, so a change of the system time during a run cannot distort
// an interval.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone. The index is fraction ×
// count rounded down and held to the last element: with 20 values, 0.5 picks index 10, 0.9 picks
// index 18, and 1.0 would give 20 and is held to 19, the largest. Needs at least one value.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * double(values.size())));
    return values[index];
}

// A stand-in translation of about the length a real one would have: Chinese for English text (about
// half as many characters), English for Chinese text (about twice as many).
std::string translationOf(const std::string& text) {
    std::size_t characters = graphemeCount(text);
    std::string translation;
    // Text that mixes both scripts takes this branch too and gets English words.
    if (containsHanCharacter(text)) {
        static const char* words[] = {"The", "report",   "shows",  "steady", "growth", "in",   "trade",
                                      "and", "shipping", "across", "the",    "region", "this", "quarter"};
        // The length is tested before a word is added, so the result may overshoot by part of a
        // word: 4 characters ask for 8, "The" has 3, and "The report" stops the loop at 10.
        for (std::size_t i = 0; graphemeCount(translation) < 2 * characters; ++i)
            translation += std::string(i == 0 ? "" : " ") + words[i % std::size(words)];
    } else {
        static const std::vector<char32_t> phrase = unicodeScalars("本季度区域贸易稳定增长出口和运输成本均有变化");
        // The half is rounded down but kept at two or more, so 11 characters give 5 and 3 give 2;
        // even an empty paragraph gets something to draw. The index wraps round when the text
        // needs more than the phrase holds.
        for (std::size_t i = 0; i < std::max<std::size_t>(2, characters / 2); ++i)
            appendUTF8(translation, phrase[i % phrase.size()]);
    }
    return translation;
}

// Time this thread has run, so that a busy machine does not count against the renderer.
double threadMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

struct Run {
    double milliseconds = 0;
    double cpuMilliseconds = 0;
    std::size_t patches = 0;
    std::size_t cacheBytes = 0;
};

// translations must run parallel to paragraphs, as one index reads both. Each call creates its own
// renderer inside the timed span, so the totals include that set-up as well as the rendering.
Run renderAll(const PixelImage& image, const std::vector<TextParagraph>& paragraphs,
              const std::vector<std::string>& translations, std::vector<double>* perParagraph = nullptr) {
    Run run;
    auto start = std::chrono::steady_clock::now();
    double cpuStart = threadMilliseconds();
    auto renderer = PatchRenderer::create(image, paragraphs);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        auto begin = std::chrono::steady_clock::now();
        // A paragraph may yield no patch; it is then left out of the count, but its time is still
        // recorded below.
        if (renderer->render(i, translations[i]))
            run.patches += 1;
        if (perParagraph != nullptr)
            perParagraph->push_back(millisecondsSince(begin));
    }
    run.milliseconds = millisecondsSince(start);
    run.cpuMilliseconds = threadMilliseconds() - cpuStart;
    // Read after both clocks have been taken, so this query is not part of the times.
    run.cacheBytes = renderer->cacheBytes();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number; the lower bound of one run keeps the lists of
    // totals from being empty when percentile reads them.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    PixelImage image = pixelImageFromQImage(testing::renderScene(testing::sampleScreenshotScene()));
    std::vector<TextParagraph> paragraphs = ParagraphExtractor::paragraphs(TextRecognizer::recognize(image), image, 80);
    std::vector<std::string> translations;
    for (const TextParagraph& paragraph : paragraphs)
        translations.push_back(translationOf(paragraph.text));

    // Kept out of the totals, because this pass pays for the first use of the fonts.
    Run first = renderAll(image, paragraphs, translations);
    std::vector<double> totals, cpuTotals, perParagraph;
    Run last;
    for (int i = 0; i < runs; ++i) {
        // perParagraph grows across all runs, so 30 paragraphs and 20 runs give 600 samples, while
        // last keeps only the final run's patch count and cache size.
        last = renderAll(image, paragraphs, translations, &perParagraph);
        totals.push_back(last.milliseconds);
        cpuTotals.push_back(last.cpuMilliseconds);
    }

    // PNG encoding, which the backend adds for each patch it sends.
    auto renderer = PatchRenderer::create(image, paragraphs);
    double pngMilliseconds = 0;
    std::size_t pngBytes = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        if (auto patch = renderer->render(i, translations[i])) {
            // The clock starts once the patch exists, so rendering is not charged to the encoding.
            auto start = std::chrono::steady_clock::now();
            // A patch that gives no PNG data adds zero bytes, though the time of the attempt still
            // counts.
            pngBytes += patch->pngData().value_or("").size();
            pngMilliseconds += millisecondsSince(start);
        }

    std::printf("PatchRenderBench: 1920x1080 screenshot, %zu paragraphs, %zu patches (%zu paragraphs without one)\n",
                paragraphs.size(), last.patches, paragraphs.size() - last.patches);
    std::printf("  first image (each font's first use included): %.1f ms\n", first.milliseconds);
    std::printf("  all patches of one image, warm fonts: median %.1f ms, p90 %.1f ms (%d runs; target under 50 ms)\n",
                percentile(totals, 0.5), percentile(totals, 0.9), runs);
    std::printf("  the same, time on the rendering thread's core: median %.1f ms, p90 %.1f ms\n",
                percentile(cpuTotals, 0.5), percentile(cpuTotals, 0.9));
    std::printf("  one patch: median %.2f ms, p90 %.2f ms, slowest %.2f ms\n", percentile(perParagraph, 0.5),
                percentile(perParagraph, 0.9), percentile(perParagraph, 1.0));
    std::printf("  cached patch bytes per image: %.1f KiB\n", double(last.cacheBytes) / 1024.0);
    std::printf("  PNG encoding of all patches (not in the totals): %.1f ms, %.1f KiB\n", pngMilliseconds,
                double(pngBytes) / 1024.0);
    return 0;
}
