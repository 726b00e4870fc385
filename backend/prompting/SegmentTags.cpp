// Writing and reading numbered segment tags, with a line-based fallback for answers that lost them.
#include "backend/prompting/SegmentTags.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <algorithm>
#include <cstdio>

namespace norvale {
namespace {

// Group 1 is "/" for a closing tag; group 2 the number without leading zeros.
const Regex& segmentTagCapturePattern() {
    static const Regex pattern(R"(<\s*(/?)\s*nvseg\s*0*([0-9]+)\s*>)", Regex::caseInsensitive);
    return pattern;
}

// The same tags without groups, to delete stray ones.
const Regex& segmentTagPattern() {
    static const Regex pattern(R"(<\s*/?\s*nvseg\s*0*[0-9]+\s*>)", Regex::caseInsensitive);
    return pattern;
}

struct Tag {
    std::size_t begin;
    std::size_t end;
    bool closing;
    std::string number; // digits without leading zeros
};

// One engine result, titled with its name, as the only element of both result lists.
TranslationResponse singleEngineResponse(const std::string& id, const std::string& name, const std::string& text,
                                         const std::string& translatedText, const std::string& statusText,
                                         bool isAvailable, const std::string& overallStatus) {
    TranslationEngineResponse engine;
    engine.id = id;
    engine.name = name;
    engine.title = name;
    engine.text = text;
    engine.translatedText = translatedText;
    engine.statusText = statusText;
    engine.isAvailable = isAvailable;
    TranslationResponse response;
    response.translatedText = translatedText;
    response.statusText = overallStatus;
    response.results = std::vector{engine};
    response.engineResults = std::vector{std::move(engine)};
    return response;
}

} // namespace

std::string makeSegmentTaggedText(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "nvseg%03zu", index + 1);
        if (index > 0)
            joined += '\n';
        joined += std::string("<") + name + ">" + texts[index] + "</" + name + ">";
    }
    return joined;
}

std::vector<std::string> parseSegmentTaggedOutput(std::string_view text, int expectedCount) {
    std::vector<Tag> tags;
    for (const Regex::Match& match : segmentTagCapturePattern().allMatches(text))
        tags.push_back(
            {match.begin, match.end, !match.group(text, 1).value_or("").empty(), match.group(text, 2).value_or("")});
    if (tags.empty() || expectedCount < 1)
        return {};
    std::vector<std::string> slots(static_cast<std::size_t>(expectedCount));
    for (std::size_t index = 0; index < tags.size(); ++index) {
        const Tag& opening = tags[index];
        auto number = decimalInteger(opening.number);
        if (opening.closing || !number || *number < 1 || *number > expectedCount)
            continue;
        // Ends at this number's closing tag, else at the next opening tag, else at the end.
        std::optional<std::size_t> closingAt;
        std::optional<std::size_t> openingAt;
        for (std::size_t later = index + 1; later < tags.size() && !closingAt; ++later) {
            if (tags[later].closing && tags[later].number == opening.number)
                closingAt = tags[later].begin;
            else if (!tags[later].closing && !openingAt)
                openingAt = tags[later].begin;
        }
        std::size_t contentEnd = closingAt ? *closingAt : openingAt ? *openingAt : text.size();
        std::string_view content = text.substr(opening.end, contentEnd - opening.end);
        slots[static_cast<std::size_t>(*number - 1)] = trimWhitespace(segmentTagPattern().replaceAll(content, ""));
    }
    return slots;
}

std::vector<std::string> stripSegmentTags(std::string_view input, int expectedCount) {
    if (expectedCount < 1)
        return {};
    auto count = static_cast<std::size_t>(expectedCount);
    std::string text = replacingOccurrences(replacingOccurrences(input, "\r\n", "\n"), "\r", "\n");
    std::vector<std::string> slots = parseSegmentTaggedOutput(text, expectedCount);
    if (std::count_if(slots.begin(), slots.end(), [](const std::string& slot) { return !slot.empty(); }) ==
        static_cast<std::ptrdiff_t>(count))
        return slots;

    // The tags did not give every text: what they gave is discarded and the lines are used instead.
    std::string untagged = segmentTagPattern().replaceAll(text, "");
    if (count == 1)
        return {trimWhitespace(untagged)};
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= untagged.size()) {
        std::size_t end = untagged.find('\n', start);
        if (end == std::string::npos)
            end = untagged.size();
        if (std::string line = trimWhitespace(std::string_view(untagged).substr(start, end - start)); !line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    // Surplus lines join the last slot; missing ones are left empty.
    for (std::size_t index = count; index < lines.size(); ++index)
        lines[count - 1] += " " + lines[index];
    lines.resize(count);
    return lines;
}

TranslationResponse makeSegmentSuccessResponse(const std::string& id, const std::string& name,
                                               const std::string& translation) {
    return singleEngineResponse(id, name, translation, translation, "已完成", true, "已完成 1 个翻译结果。");
}

TranslationResponse makeSegmentFailureResponse(const std::string& id, const std::string& name,
                                               const std::string& message) {
    return singleEngineResponse(id, name, message, "", message, false, message);
}

} // namespace norvale
