// Recognition of a rendered 1920 × 1080 screenshot (about thirty English and Chinese lines, small and
// large, light and dark): time per image, peak memory and character error rate.
#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/SampleScreenshot.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace norvale;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<char32_t> withoutSpaces(const std::string& text) {
    std::vector<char32_t> scalars;
    for (char32_t scalar : unicodeScalars(text))
        if (!isWhitespaceOrNewline(scalar))
            scalars.push_back(scalar);
    return scalars;
}

std::size_t editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

struct ErrorRate {
    std::size_t errors = 0;
    std::size_t characters = 0;
    std::size_t missedLines = 0;
};

// Each drawn line is compared with the recognised lines whose centre lies in its ink box; recognised
// text that matches no drawn line counts as inserted characters.
ErrorRate characterErrorRate(const testing::DrawnScene& scene, const std::vector<OCRLine>& lines) {
    ErrorRate rate;
    std::vector<bool> used(lines.size(), false);
    for (const testing::DrawnText& drawn : scene.texts) {
        QRect ink = testing::inkBounds(drawn).adjusted(-4, -4, 4, 4);
        Rect unit = unitRectFromPixels({double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())},
                                       scene.width, scene.height);
        std::string recognised;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Rect& box = lines[i].boundingBox;
            if (box.midY() >= unit.minY() && box.midY() <= unit.maxY() && box.midX() >= unit.minX() &&
                box.midX() <= unit.maxX()) {
                recognised += lines[i].text;
                used[i] = true;
            }
        }
        std::vector<char32_t> expected = withoutSpaces(drawn.text);
        rate.characters += expected.size();
        rate.errors += editDistance(expected, withoutSpaces(recognised));
        if (recognised.empty()) {
            rate.missedLines += 1;
            std::printf("  missed: %s\n", drawn.text.c_str());
        } else if (withoutSpaces(recognised) != expected) {
            std::printf("  drawn:  %s\n  read:   %s\n", drawn.text.c_str(), recognised.c_str());
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!used[i]) {
            rate.errors += withoutSpaces(lines[i].text).size();
            std::printf("  extra:  %s\n", lines[i].text.c_str());
        }
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testing::DrawnScene scene = testing::sampleScreenshotScene();
    PixelImage image = pixelImageFromQImage(testing::renderScene(scene));

    auto start = std::chrono::steady_clock::now();
    std::vector<OCRLine> lines = TextRecognizer::recognize(image);
    double firstCall = millisecondsSince(start);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        start = std::chrono::steady_clock::now();
        lines = TextRecognizer::recognize(image);
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());

    ErrorRate rate = characterErrorRate(scene, lines);

    // Four images at once, one recogniser per thread.
    const int threads = 4;
    start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&image] { TextRecognizer::recognize(image); });
    for (std::thread& worker : workers)
        worker.join();
    double parallelFirst = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    workers.clear();
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&image] {
            TextRecognizer::recognize(image); // starts this thread's recogniser
            auto begin = std::chrono::steady_clock::now();
            TextRecognizer::recognize(image);
            std::printf("  one of %d threads: %.0f ms per image once warm\n", threads, millisecondsSince(begin));
        });
    for (std::thread& worker : workers)
        worker.join();
    (void)parallelFirst;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("TextRecognitionBench: %dx%d, %zu drawn lines, %zu recognised lines\n", scene.width, scene.height,
                scene.texts.size(), lines.size());
    std::printf("  first call (recogniser start included): %.0f ms\n", firstCall);
    std::printf("  per image, one thread: median %.0f ms, best %.0f ms (%d runs)\n", times[times.size() / 2],
                times.front(), runs);
    std::printf("  character error rate (spaces ignored): %.2f %% (%zu errors in %zu characters, %zu lines missed)\n",
                100.0 * static_cast<double>(rate.errors) /
                    static_cast<double>(std::max<std::size_t>(1, rate.characters)),
                rate.errors, rate.characters, rate.missedLines);
    std::printf("  peak memory (max RSS, %d recognisers alive): %.0f MiB\n", 1 + threads,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
