// Feeds arbitrary bytes to every parser of model and service answers. Besides crashes, sanitizer
// reports and exceptions (all parsers promise never to throw), it stops on broken guarantees:
// a JSON screen that turns away a document the JSON parser accepts, at most four dictionary
// entries, exactly the expected number of segment texts, and structured layouts of at least two
// non-blank content lines.
#include "backend/prompting/DictionaryMode.h"
#include "backend/prompting/JSONValueEnds.h"
#include "backend/prompting/ModelOutputParser.h"
#include "backend/prompting/SegmentTags.h"
#include "backend/prompting/StructuredTranslationLayout.h"
#include "common/text/TextUtilities.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace norvale;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The screen that decides which JSON candidates get parsed must never turn away one that parses.
void fuzzJSONScreen(std::string_view text) {
    if (text.empty() || (text.front() != '{' && text.front() != '[') || (text.back() != '}' && text.back() != ']'))
        return;
    if (nlohmann::json::accept(text.begin(), text.end()))
        require(JSONValueEnds(text).valueEnd(0) == text.size());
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
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzJSONScreen(text);
    fuzzModelOutput(text);
    fuzzDictionary(text);
    // The first byte also picks an expected count from -1 to 6, so the count edge cases are reached.
    fuzzSegmentTags(text, size == 0 ? 1 : data[0] % 8 - 1);
    fuzzLayout(text);
    return 0;
}
