// Worst-case time of the model-output parsers on hostile or runaway answers (a model stuck in a loop,
// an endpoint that answers with something else), and the cost of streaming such an answer piece by
// piece through the partial parse. Target: every answer up to 1 MiB parses in at most 100 ms.
// Times are processor time of the calling thread.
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
        {"fence and white space", [](std::size_t n) { return "```json" + repeated(" \n", n, "x ```"); }},
        {"valid answer padded with prose",
         [](std::size_t n) {
             return repeated("word ", n / 2) + R"({"translations":[{"id":0,"text":"ok"}]})" + repeated(" word", n / 2);
         }},
    };
    return answers;
}

// The processor time `work` takes on this thread, so that other work on a busy machine does not
// count.
double millisecondsOf(const std::function<void()>& work) {
    auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    double start = now();
    work();
    return now() - start;
}

// The whole answer streamed in pieces of `pieceBytes` through the translation call's partial parse.
double streamedMilliseconds(const std::string& answer, std::size_t pieceBytes) {
    norvale::ModelCall call;
    call.emitsStructuredDeltas = true;
    call.parsePartial = [](const std::string& raw) { return parseSingleTranslation(raw, false); };
    std::string raw;
    std::string lastEmitted;
    norvale::PartialParsePacing pacing;
    return millisecondsOf([&] {
        for (std::size_t offset = 0; offset < answer.size(); offset += pieceBytes)
            norvale::accumulateStructuredDelta(
                answer.substr(offset, pieceBytes), raw, call, [](const std::string&) {}, lastEmitted, pacing);
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 20;
    const std::size_t streamedBytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1 << 16;
    std::printf("answers of %zu bytes: parseSingleTranslation (plain fallback on / off), parseModelOutput\n", bytes);
    double worst = 0;
    for (const HostileAnswer& answer : hostileAnswers()) {
        const std::string text = answer.make(bytes);
        double withFallback = millisecondsOf([&] { (void)parseSingleTranslation(text, true); });
        double withoutFallback = millisecondsOf([&] { (void)parseSingleTranslation(text, false); });
        double reviewer = millisecondsOf([&] {
            (void)parseModelOutput(text, norvale::reviewerOutputLabels, norvale::reviewerTrailingMarkers, true);
        });
        std::printf("  %-40s %9.1f ms %9.1f ms %9.1f ms\n", answer.name, withFallback, withoutFallback, reviewer);
        worst = std::max({worst, withFallback, withoutFallback, reviewer});
    }
    std::printf("worst single parse: %.1f ms (target <= 100 ms)\n", worst);

    std::printf("streamed answers of %zu bytes in 4-byte pieces, all partial parses together\n", streamedBytes);
    for (const HostileAnswer& answer : hostileAnswers())
        std::printf("  %-40s %9.1f ms\n", answer.name, streamedMilliseconds(answer.make(streamedBytes), 4));
    return 0;
}
