// Worst-case time of the model-output parsers on hostile or runaway answers (a model stuck in a loop,
// an endpoint that answers with something else), and the cost of streaming such an answer piece by
// piece through the partial parse. Target: every answer up to 1 MiB parses in at most 100 ms.
// Times are processor time of the calling thread, the fastest of three runs: the first parse in a
// process also pays for fresh memory pages (slow on some virtual machines), and other work on a busy
// machine slows single runs down.
//
//     ModelOutputParserBench [bytes] [streamed bytes]    (default 1048576 and 65536)
#include "backend/engines/StreamLineHandlers.h"
#include "backend/prompting/ModelOutputParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using norvale::parseModelOutput;
using norvale::parseSingleTranslation;

// `unit` repeated until the text holds at least `bytes` bytes, then `tail`.
std::string repeated(std::string_view unit, std::size_t bytes, std::string_view tail = {}) {
    std::string text;
    text.reserve(bytes + unit.size() + tail.size());
    while (text.size() < bytes)
        text += unit;
    text += tail;
    return text;
}

struct HostileAnswer {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<HostileAnswer>& hostileAnswers() {
    static const std::vector<HostileAnswer> answers{
        {"nested brackets, balanced", [](std::size_t n) { return repeated("[", n / 2) + repeated("]", n / 2); }},
        {"open brackets, one closer", [](std::size_t n) { return repeated("[", n, "]"); }},
        {"nested {\"a\": objects, one closer", [](std::size_t n) { return repeated("{\"a\":", n, "}"); }},
        {"nested {\"text\": objects, closed",
         [](std::size_t n) {
             std::string open = repeated("{\"text\":", n / 2);
             return open + "1" + repeated("}", open.size() / 8);
         }},
        {"mixed openers, both closers", [](std::size_t n) { return repeated("{[", n, "]}"); }},
        {"arrays of strings with a stray quote", [](std::size_t n) { return repeated("[\"a\",", n, "\"]"); }},
        {"unclosed <think>", [](std::size_t n) { return repeated("<think>", n); }},
        {"unclosed <t> elements", [](std::size_t n) { return repeated("<t>x", n); }},
        {"unclosed loose objects", [](std::size_t n) { return repeated("{\"text\":\"x", n); }},
        {"numbered lines", [](std::size_t n) { return repeated("1 | x\n", n); }},
        {"numbered lines, each its own number",
         [](std::size_t n) {
             std::string text;
             for (std::size_t line = 0; text.size() < n; ++line)
                 text += std::to_string(line) + " | x&amp;<br>\n";
             return text;
         }},
        {"a key, then quotes without a colon", [](std::size_t n) { return "\"text\" " + repeated("[\"t\",", n); }},
        {"a key, then empty objects", [](std::size_t n) { return "\"text\"" + repeated("{}", n); }},
        {"line breaks and entities", [](std::size_t n) { return repeated("<br/>&amp;<BR>", n); }},
        {"fence and white space", [](std::size_t n) { return "```json" + repeated(" \n", n, "x ```"); }},
        {"valid answer padded with prose",
         [](std::size_t n) {
             return repeated("word ", n / 2) + R"({"translations":[{"id":0,"text":"ok"}]})" + repeated(" word", n / 2);
         }},
    };
    return answers;
}

// The processor time `work` takes on this thread, so that other work on a busy machine does not
// count: the fastest of three runs.
double millisecondsOf(const std::function<void()>& work) {
    auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    double fastest = 0;
    for (int run = 0; run < 3; ++run) {
        double start = now();
        work();
        double elapsed = now() - start;
        fastest = run == 0 ? elapsed : std::min(fastest, elapsed);
    }
    return fastest;
}

// The whole answer streamed in pieces of `pieceBytes` through the translation call's partial parse:
// the time, how many partial parses ran and how many bytes they read together.
struct StreamedCost {
    double milliseconds = 0;
    std::size_t parses = 0;
    std::size_t bytesParsed = 0;
};

StreamedCost streamedCost(const std::string& answer, std::size_t pieceBytes) {
    StreamedCost cost;
    norvale::ModelCall call;
    call.emitsStructuredDeltas = true;
    call.parsePartial = [&cost](const std::string& raw) {
        ++cost.parses;
        cost.bytesParsed += raw.size();
        return parseSingleTranslation(raw, false);
    };
    cost.milliseconds = millisecondsOf([&] {
        cost = {};
        std::string raw;
        std::string lastEmitted;
        norvale::PartialParsePacing pacing;
        for (std::size_t offset = 0; offset < answer.size(); offset += pieceBytes)
            norvale::accumulateStructuredDelta(
                answer.substr(offset, pieceBytes), raw, call, [](const std::string&) {}, lastEmitted, pacing);
    });
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 20;
    const std::size_t streamedBytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1 << 16;
    std::printf("answers of %zu bytes: parseSingleTranslation (plain fallback on / off), parseModelOutput, "
                "parseFinalTranslation\n",
                bytes);
    double worst = 0;
    for (const HostileAnswer& answer : hostileAnswers()) {
        const std::string text = answer.make(bytes);
        double withFallback = millisecondsOf([&] { (void)parseSingleTranslation(text, true); });
        double withoutFallback = millisecondsOf([&] { (void)parseSingleTranslation(text, false); });
        double reviewer = millisecondsOf([&] {
            (void)parseModelOutput(text, norvale::reviewerOutputLabels, norvale::reviewerTrailingMarkers, true);
        });
        double final = millisecondsOf([&] { (void)norvale::parseFinalTranslation(text); });
        std::printf("  %-40s %9.1f ms %9.1f ms %9.1f ms %9.1f ms\n", answer.name, withFallback, withoutFallback,
                    reviewer, final);
        worst = std::max({worst, withFallback, withoutFallback, reviewer, final});
    }
    std::printf("worst single parse: %.1f ms (target <= 100 ms)\n", worst);

    std::printf("streamed answers of %zu bytes in 4-byte pieces, all partial parses together\n", streamedBytes);
    for (const HostileAnswer& answer : hostileAnswers()) {
        StreamedCost cost = streamedCost(answer.make(streamedBytes), 4);
        std::printf("  %-40s %9.1f ms %6zu parses %9zu bytes read\n", answer.name, cost.milliseconds, cost.parses,
                    cost.bytesParsed);
    }
    return 0;
}
