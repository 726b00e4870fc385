// Feeds arbitrary bytes to every parser of model and service answers. Besides crashes, sanitizer
// reports and exceptions (all parsers promise never to throw), it stops on broken guarantees:
// a JSON screen that turns away a document the JSON parser accepts, a word scan that disagrees with
// the case-insensitive pattern it stands in for, at most four dictionary entries, exactly the
// expected number of segment texts, and structured layouts of at least two non-blank content lines.
#include "backend/prompting/CaseFoldedPrefix.h"
#include "backend/prompting/DictionaryMode.h"
#include "backend/prompting/JSONValueEnds.h"
#include "backend/prompting/ModelOutputParser.h"
#include "backend/prompting/SegmentTags.h"
#include "backend/prompting/StructuredTranslationLayout.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvale;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Under the sanitizers a 64 KiB input takes up to a few seconds (answers of thousands of short lines
// are the slowest: the dictionary parsers run patterns on every line); a parser whose time grows with
// the square of the input needs minutes for it. The limit counts the processor time of this thread,
// so a busy machine does not make it fire (libFuzzer's own -timeout counts wall-clock time and only
// guards against hangs).
constexpr double maximumProcessorSeconds = 10.0;

double processorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The screen that decides which JSON candidates get parsed must never turn away one that parses.
void fuzzJSONScreen(std::string_view text) {
    if (text.empty() || (text.front() != '{' && text.front() != '[') || (text.back() != '}' && text.back() != ']'))
        return;
    if (nlohmann::json::accept(text.begin(), text.end()))
        require(JSONValueEnds(text).valueEnd(0) == text.size());
}

// The parsers find keys and tag names by scanning; they must find exactly what the patterns
// "(?i)^word" and "^t\b" find.
void fuzzWordScan(std::string_view text) {
    static const std::array<std::string_view, 4> words{"final", "seg", "think", "br"};
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> compiled;
        for (std::string_view word : words)
            compiled.emplace_back("^" + std::string(word), Regex::caseInsensitive);
        return compiled;
    }();
    for (std::size_t index = 0; index < words.size(); ++index) {
        auto match = patterns[index].firstMatch(text);
        require(CaseFoldedPrefix(text, 0).wordEnd(words[index]) == (match ? std::optional(match->end) : std::nullopt));
    }
    static const Regex boundary(R"(^t\b)");
    const std::string afterWord = "t" + std::string(text.substr(0, 8));
    require(endsWord(afterWord, 1) == boundary.search(afterWord));
}

void fuzzModelOutput(std::string_view text) {
    parseSingleTranslation(text, true);
    parseSingleTranslation(text, false);
    parseModelOutput(text, postProcessOutputLabels, {}, true);
    parseModelOutput(text, reviewerOutputLabels, reviewerTrailingMarkers, false);
    parseSegmentTranslations(text);
}

void fuzzDictionary(std::string_view text) {
    DictionaryMode::candidateTerm(text);
    std::vector<DictionaryEntry> entries = DictionaryMode::parseEntries(text, "bank");
    require(entries.size() <= DictionaryMode::maximumEntries);
    require(DictionaryMode::formatEntries("bank", entries).has_value() == !entries.empty());
    std::vector<std::string> meanings = DictionaryMode::meaningsFromFreeText(text, "bank");
    std::vector<std::string> definitions = DictionaryMode::parseLearnerDefinitions(text, "bank");
    require(meanings.size() <= DictionaryMode::maximumEntries && definitions.size() <= DictionaryMode::maximumEntries);
    require(DictionaryMode::entriesFromMeanings("bank", meanings, definitions).size() <= meanings.size());
}

void fuzzSegmentTags(std::string_view text, int expectedCount) {
    require(stripSegmentTags(text, expectedCount).size() == static_cast<std::size_t>(std::max(expectedCount, 0)));
    std::vector<std::string> tagged = parseSegmentTaggedOutput(text, expectedCount);
    require(tagged.empty() || tagged.size() == static_cast<std::size_t>(expectedCount));
}

void fuzzLayout(std::string_view text) {
    auto layout = StructuredTranslationLayout::parse(text);
    if (!layout)
        return;
    require(layout->segments.size() >= 2);
    for (const StructuredTranslationLayout::Segment& segment : layout->segments) {
        require(!trimSpacesAndTabs(segment.text).empty());
        StructuredTranslationLayout::assemble(segment.text, segment.before, segment.prefix);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const double start = processorSeconds();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzJSONScreen(text);
    fuzzWordScan(text);
    fuzzModelOutput(text);
    fuzzDictionary(text);
    // The first byte also picks an expected count from -1 to 6, so the count edge cases are reached.
    fuzzSegmentTags(text, size == 0 ? 1 : data[0] % 8 - 1);
    fuzzLayout(text);
    if (const double seconds = processorSeconds() - start; seconds > maximumProcessorSeconds) {
        std::fprintf(stderr, "an input of %zu bytes took %.1f s of processor time\n", size, seconds);
        std::abort();
    }
    return 0;
}
