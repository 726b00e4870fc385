// The PP-OCR detector and recogniser on the rendered 1920 × 1080 screenshot: detection time, time
// per recognised line, whole-image time with 1 and with all worker threads, an 800 × 400 region, the
// character error rate with and without word spaces, and peak memory. Needs the set-up script's
// model files. Usage: TextLineModelsBench [runs] [workers]
#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textlines/TextLineDetector.h"
#include "platform/textlines/TextLineReader.h"
#include "platform/textlines/WordSpacing.h"
#include "tests/support/EditDistance.h"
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

// Scalars of a text with runs of white space made one space, and no space next to a CJK character.
std::u32string comparable(const std::string& text, bool keepSpaces) {
    std::u32string out;
    // Works on whole code points, so that one Chinese character counts as one unit in the edit
    // distance and not as several UTF-8 bytes.
    std::vector<char32_t> scalars = unicodeScalars(text);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (!isWhitespaceOrNewline(scalars[i])) {
            out.push_back(scalars[i]);
            continue;
        }
        // Drops white space at the start of the text, and the rest of a run whose space has
        // already been written. Without keepSpaces, all white space goes.
        if (!keepSpaces || out.empty() || out.back() == U' ')
            continue;
        // Looks past the whole run for the next visible character, since the decision depends on
        // the characters at both ends of the gap.
        std::size_t next = i + 1;
        while (next < scalars.size() && isWhitespaceOrNewline(scalars[next]))
            ++next;
        std::string before, after;
        appendUTF8(before, out.back());
        if (next < scalars.size())
            appendUTF8(after, scalars[next]);
        // A run at the end of the text has no next character and adds nothing. So "a \n b" becomes
        // "a b", while a gap between a Chinese character and "v2" disappears.
        if (next < scalars.size() && !isCjkCharacter(before) && !isCjkCharacter(after))
            out.push_back(U' ');
    }
    return out;
}

// Character error rate in percent: each drawn line against the read lines whose centre lies in its
// ink box (left to right); read lines that match no drawn line count as inserted characters.
double errorRate(const testing::DrawnScene& scene, const std::vector<ReadTextLine>& lines, bool keepSpaces,
                 bool print) {
    std::size_t errors = 0, characters = 0;
    std::vector<bool> used(lines.size(), false);
    for (const testing::DrawnText& drawn : scene.texts) {
        // Widens the ink box by 4 pixels on each side, so that a centre slightly outside the drawn
        // ink still matches.
        QRect ink = testing::inkBounds(drawn).adjusted(-4, -4, 4, 4);
        std::vector<std::size_t> matches;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Rect& box = lines[i].detected.box;
            if (ink.contains(int(box.midX()), int(box.midY())))
                matches.push_back(i);
        }
        // One drawn line may have been read in several pieces; ordering them by left edge restores
        // the reading order before they are joined.
        std::sort(matches.begin(), matches.end(),
                  [&](std::size_t a, std::size_t b) { return lines[a].detected.box.x < lines[b].detected.box.x; });
        std::string read;
        for (std::size_t i : matches) {
            // The joining space goes through comparable later, so it costs nothing when spaces are
            // ignored or when the pieces meet at a CJK character.
            read += (read.empty() ? "" : " ") + lines[i].recognized.text;
            used[i] = true;
        }
        std::u32string expected = comparable(drawn.text, keepSpaces);
        characters += expected.size();
        // A drawn line without a match leaves read empty, so all its characters count as errors.
        errors += testing::editDistance(expected, comparable(read, keepSpaces));
        if (print && comparable(read, keepSpaces) != expected)
            std::printf("  drawn: %s\n  read:  %s\n", drawn.text.c_str(), read.c_str());
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!used[i]) {
            errors += comparable(lines[i].recognized.text, keepSpaces).size();
            if (print)
                std::printf("  extra: %s\n", lines[i].recognized.text.c_str());
        }
    // The divisor counts drawn characters only, so extra read lines can push the rate above 100.
    // With 200 drawn characters, 3 edits and one extra line of 5 characters, the result is 100 × 8
    // / 200 = 4 %. The lower bound of 1 avoids dividing by zero for a scene without text.
    return 100.0 * double(errors) / double(std::max<std::size_t>(1, characters));
}

// Processor time of the whole process so far (all threads), in milliseconds: on a busy machine a
// steadier figure than wall time.
double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time; each is split into whole seconds and microseconds, hence the two
    // different factors.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Sorts its own copy and needs at least one value. An even count gives the upper of the two middle
// values: index 2 of 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
    // used.
    const int workers =
        argc > 2 ? std::max(1, std::atoi(argv[2])) : int(std::max(1u, std::thread::hardware_concurrency()));
    std::optional<TextModelFiles> files = findTextModelFiles();
    if (!files) {
        std::fprintf(stderr, "TextLineModelsBench: no model files; run scripts/models/fetch-text-models.sh\n");
        return 1;
    }
    testing::DrawnScene scene = testing::sampleScreenshotScene();
    PixelImage image = pixelImageFromQImage(testing::renderScene(scene));
    const Rect whole{0, 0, double(image.width), double(image.height)};

    auto start = std::chrono::steady_clock::now();
    TextLineReader single(*files, 1);
    const double loading = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    // Timed apart from the loop below, so that the cost of the first read does not enter the
    // medians.
    std::vector<ReadTextLine> lines = single.read(image, whole);
    const double firstRead = millisecondsSince(start);

    std::vector<double> detection, perLine, oneThread, oneThreadProcessor;
    for (int run = 0; run < runs; ++run) {
        start = std::chrono::steady_clock::now();
        std::vector<DetectedTextLine> detected = single.detector().detect(image, whole);
        detection.push_back(millisecondsSince(start));
        // The boxes are collected between the two timed spans, so the copying counts towards
        // neither detection nor recognition.
        std::vector<Rect> boxes;
        for (const DetectedTextLine& line : detected)
            boxes.push_back(line.box);
        start = std::chrono::steady_clock::now();
        single.recognize(image, boxes);
        // An average over the lines of this run: 600 ms for 30 boxes is recorded as 20 ms. The
        // median printed later is taken over these averages, not over single lines.
        perLine.push_back(millisecondsSince(start) / double(std::max<std::size_t>(1, boxes.size())));
        start = std::chrono::steady_clock::now();
        const double processorStart = processorMilliseconds();
        // Overwrites lines each time, so the line count and the error rates at the end describe
        // the last single-recogniser read.
        lines = single.read(image, whole);
        oneThread.push_back(millisecondsSince(start));
        oneThreadProcessor.push_back(processorMilliseconds() - processorStart);
    }

    // The first reader stays alive beside this one, which is why the memory line reports 1 +
    // workers recognisers.
    TextLineReader parallel(*files, workers);
    parallel.read(image, whole); // warms every network at these shapes
    const Rect region{560, 340, 800, 400};
    // The region is also read once untimed, so that its first-read cost stays out of regionTimes.
    parallel.read(image, region);
    std::vector<double> allThreads, regionTimes;
    for (int run = 0; run < runs; ++run) {
        start = std::chrono::steady_clock::now();
        parallel.read(image, whole);
        allThreads.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        parallel.read(image, region);
        regionTimes.push_back(millisecondsSince(start));
    }

    rusage usage{};
    // ru_maxrss is a high-water mark for the process, so it is read after both readers have done
    // their work. Linux gives it in KiB, hence the division by 1024 for MiB.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("TextLineModelsBench: %dx%d, %zu drawn lines, %zu read lines, medians of %d runs\n", scene.width,
                scene.height, scene.texts.size(), lines.size(), runs);
    std::printf("  loading detector + one recogniser: %.0f ms; first read (new shapes): %.0f ms\n", loading, firstRead);
    std::printf("  detection of the whole image (longest side %d): %.0f ms\n", single.detector().longestSide,
                median(detection));
    std::printf("  recognition per line, one thread: %.1f ms\n", median(perLine));
    std::printf("  whole image, one recogniser: %.0f ms (processor time %.0f ms); %d recognisers: %.0f ms\n",
                median(oneThread), median(oneThreadProcessor), workers, median(allThreads));
    std::printf("  800x400 region, %d worker threads: %.0f ms\n", workers, median(regionTimes));
    // Both rates are computed before printf writes its line, so the mismatches listed by the
    // second call appear above it. Only that call prints, which keeps each line from being listed
    // twice.
    std::printf("  character error rate: %.2f %% without spaces, %.2f %% with word spaces\n",
                errorRate(scene, lines, false, false), errorRate(scene, lines, true, true));
    std::printf("  peak memory (max RSS, %d recognisers alive): %.0f MiB\n", 1 + workers,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
