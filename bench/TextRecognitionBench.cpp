// Recognition of real screens, through the same path as the "ocr_image_data" command: character error
// rate counted with word spaces, lines missed whole, time per screen with one core and with all cores,
// and peak memory, per class of screen (language, theme, text size, screen size, program).
//
// One command builds it, makes the corpus once and runs it:
//   scripts/measure-recognition.sh [BUILD_DIR] [--cores all,2,1] [--only TEXT] [--verbose]
// or, by hand:
//   scripts/make-screen-corpus.py build/screens
//   build/bin/TextRecognitionBench build/screens [--cores all,1] [--only TEXT] [--verbose]
//
// --cores lists the core counts to time with (the process is pinned to that many cores; "all" is every
// core it may use); recognition results and error rates come from the first. --only keeps the screens
// whose name contains TEXT; --verbose prints every line that was not read exactly.
#include "backend/image/ImageTextRecognition.h"
#include "common/HugePageHeap.h"
#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textrecognition/LineReadingCache.h"
#include "tests/support/RecognitionScore.h"

#include <QImage>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace norvale;
namespace fs = std::filesystem;

namespace {

struct Screen {
    std::string name, language, theme, program;
    int pixels = 0;
    fs::path image; // read when it is recognised, so that the corpus does not weigh on peak memory
    std::string size;
    std::vector<std::string> expected;
};

struct Tally {
    int screens = 0;
    std::size_t characters = 0, errors = 0, lines = 0, missed = 0;
    std::vector<double> milliseconds; // summed per core count
    void add(const testing::RecognitionScore& score, const std::vector<double>& times) {
        screens += 1;
        characters += score.characters;
        errors += score.errors;
        lines += score.lines.size();
        missed += score.missedLines;
        milliseconds.resize(times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            milliseconds[i] += times[i];
    }
};

std::vector<std::string> fileLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!trimWhitespace(line).empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

std::vector<Screen> loadCorpus(const fs::path& folder, const std::string& only) {
    std::vector<Screen> screens;
    std::vector<std::string> manifest = fileLines(folder / "corpus.tsv");
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        std::vector<std::string> fields = splitOn(manifest[i], '\t');
        if (fields.size() < 5 || fields[0].find(only) == std::string::npos)
            continue;
        screens.push_back({fields[0], fields[1], fields[2], fields[4], std::atoi(fields[3].c_str()),
                           folder / (fields[0] + ".png"), "", fileLines(folder / (fields[0] + ".txt"))});
    }
    return screens;
}

// Pins every thread of the process to the first `count` of the cores it was allowed at start, so that
// worker threads made earlier obey it too.
void useCores(const cpu_set_t& allowed, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task"))
        sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof set, &set);
}

std::string sizeBand(int pixels) {
    if (pixels <= 13)
        return "11-13 px";
    if (pixels <= 17)
        return "14-17 px";
    if (pixels <= 23)
        return "18-23 px";
    return "24-32 px";
}

double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto milliseconds = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

PixelImage readImage(Screen& screen) {
    QImage image(QString::fromStdString(screen.image.string()));
    if (image.isNull()) {
        std::fprintf(stderr, "TextRecognitionBench: cannot read %s\n", screen.image.c_str());
        std::exit(1);
    }
    screen.size = std::to_string(image.width()) + "x" + std::to_string(image.height());
    return pixelImageFromQImage(image);
}

std::vector<std::string> lineList(const std::string& text) {
    return nonEmptyLines(text);
}

void printRow(const std::string& label, const Tally& tally) {
    std::printf("  %-22s %4d %7zu %7.2f %% %5zu/%-5zu", label.c_str(), tally.screens, tally.characters,
                100.0 * double(tally.errors) / double(std::max<std::size_t>(1, tally.characters)), tally.missed,
                tally.lines);
    for (double total : tally.milliseconds)
        std::printf(" %9.0f", total / std::max(1, tally.screens));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // With the allocator's settings of the backend's image commands.
    restartWithHugePageHeap(argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: TextRecognitionBench CORPUS_DIR [--cores all,1] [--only TEXT] [--verbose]\n");
        return 2;
    }
    fs::path folder = argv[1];
    std::string only, coresArgument = "all,1";
    bool verbose = false;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--cores" && i + 1 < argc)
            coresArgument = argv[++i];
        else if (argument == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (argument == "--verbose")
            verbose = true;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int allCores = CPU_COUNT(&allowed);
    std::vector<int> coreCounts;
    for (const std::string& part : splitOn(coresArgument, ','))
        coreCounts.push_back(part == "all" ? allCores : std::clamp(std::atoi(part.c_str()), 1, allCores));

    std::vector<Screen> screens = loadCorpus(folder, only);
    if (screens.empty()) {
        std::fprintf(stderr, "TextRecognitionBench: no screens in %s (make them with scripts/make-screen-corpus.py)\n",
                     folder.c_str());
        return 1;
    }

    // The first call starts the recogniser; it is not timed. Every screen is then read as one seen for
    // the first time: the cache of line readings is emptied before each.
    recognizeImageText(readImage(screens.front()));

    std::vector<std::vector<double>> times(screens.size());
    std::vector<double> processorTimes(screens.size());
    std::vector<std::string> texts(screens.size());
    for (std::size_t c = 0; c < coreCounts.size(); ++c) {
        useCores(allowed, coreCounts[c]);
        for (std::size_t s = 0; s < screens.size(); ++s) {
            PixelImage image = readImage(screens[s]);
            LineReadingCache::shared().clear();
            double processorStart = processorMilliseconds();
            auto start = std::chrono::steady_clock::now();
            std::string text = recognizeImageText(image);
            times[s].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (c == 0) {
                processorTimes[s] = processorMilliseconds() - processorStart;
                texts[s] = std::move(text);
            }
        }
    }
    useCores(allowed, allCores);
    // The processor time of the first pass goes last: the work done, which other load on the machine
    // changes far less than the wall time.
    for (std::size_t s = 0; s < screens.size(); ++s)
        times[s].push_back(processorTimes[s]);

    std::map<std::string, std::map<std::string, Tally>> tables;
    Tally whole;
    std::printf("TextRecognitionBench: %zu screens from %s, %d cores\n", screens.size(), folder.c_str(), allCores);
    for (std::size_t s = 0; s < screens.size(); ++s) {
        const Screen& screen = screens[s];
        testing::RecognitionScore score = testing::scoreRecognizedLines(screen.expected, lineList(texts[s]));
        whole.add(score, times[s]);
        tables["language"][screen.language].add(score, times[s]);
        tables["theme"][screen.theme].add(score, times[s]);
        tables["text size"][sizeBand(screen.pixels)].add(score, times[s]);
        tables["screen size"][screen.size].add(score, times[s]);
        tables["program"][screen.program].add(score, times[s]);
        std::printf("  %-34s %6.2f %% missed %zu/%zu  %6.0f ms\n", screen.name.c_str(), 100.0 * score.errorRate(),
                    score.missedLines, score.lines.size(), times[s].front());
        if (!verbose)
            continue;
        for (const testing::ScoredLine& line : score.lines)
            if (line.errors > 0)
                std::printf("      expected: %s\n      read:     %s\n", line.expected.c_str(),
                            line.read.empty() ? "(nothing)" : line.read.c_str());
        for (const std::string& extra : score.extraLines)
            std::printf("      extra:    %s\n", extra.c_str());
    }

    std::printf("\n  %-22s %4s %7s %9s %11s", "class", "scr", "chars", "CER", "missed");
    for (int cores : coreCounts)
        std::printf(" %6s ms", (std::to_string(cores) + "c").c_str());
    std::printf("    cpu ms   (ms: mean per screen; wall time on that many cores, then processor time)\n");
    for (const auto& [table, rows] : tables) {
        std::printf("%s\n", table.c_str());
        for (const auto& [label, tally] : rows)
            printRow(label, tally);
    }
    std::printf("all\n");
    printRow("whole corpus", whole);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (max RSS): %.0f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
