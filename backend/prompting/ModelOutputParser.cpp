// The model-output parser: shapes are tried in a fixed order, then one fixed cleanup runs.
#include "backend/prompting/ModelOutputParser.h"

#include "backend/prompting/CaseFoldedPrefix.h"
#include "backend/prompting/JSONValueEnds.h"
#include "backend/prompting/LooseJSONSegments.h"
#include "backend/prompting/ModelOutputKeys.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace norvale {
namespace {

using Json = nlohmann::json;

// Our own prompt tags, which models sometimes echo.
constexpr std::array<std::string_view, 6> wrapperTags{"<NV_TEXT>",         "</NV_TEXT>",  "<NV_TRANSLATION>",
                                                      "</NV_TRANSLATION>", "<NV_SOURCE>", "</NV_SOURCE>"};

// Real answers nest a few levels; deeper values are not searched, so hostile input cannot exhaust the stack.
constexpr int maximumJSONDepth = 64;

bool isBlank(std::string_view text) {
    return trimWhitespace(text).empty();
}

// ---- regular expressions ----

// Where the run of white space (what "\s" of the patterns matches) starting at `begin` ends.
std::size_t patternSpaceRunEnd(std::string_view text, std::size_t begin) {
    auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(begin);
    while (index < length) {
        std::int32_t next = index;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        index = next;
    }
    return static_cast<std::size_t>(index);
}

// Where the run of white space ending at `end` starts.
std::size_t patternSpaceRunStart(std::string_view text, std::size_t end) {
    auto index = static_cast<std::int32_t>(end);
    while (index > 0) {
        std::int32_t previous = index;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        index = previous;
    }
    return static_cast<std::size_t>(index);
}

// The text without white space and line breaks at either end, as a view into it.
std::string_view trimmedView(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return text;
    const std::size_t begin = patternSpaceRunEnd(text, 0);
    const std::size_t end = patternSpaceRunStart(text, text.size());
    return end > begin ? text.substr(begin, end - begin) : std::string_view();
}

// The text without an enclosing ``` fence, as a view into it. Scanned by hand rather than with the
// patterns "^```[A-Za-z0-9_-]*\s*" and "\s*```$": a fence around a long answer would otherwise cost
// two pattern passes over all of it.
std::string_view fenceStripped(std::string_view input) {
    std::string_view text = trimmedView(input);
    if (!text.starts_with("```") || text.size() > static_cast<std::size_t>(INT32_MAX))
        return text;
    std::size_t begin = 3;
    while (begin < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[begin])) || text[begin] == '_' || text[begin] == '-'))
        ++begin;
    std::string_view rest = text.substr(patternSpaceRunEnd(text, begin));
    if (rest.ends_with("```")) {
        rest.remove_suffix(3);
        rest = rest.substr(0, patternSpaceRunStart(rest, rest.size()));
    }
    return trimmedView(rest);
}

// ASCII punctuation is escaped so keys and labels are matched literally.
std::string escapedForPattern(std::string_view literal) {
    std::string escaped;
    for (char c : literal) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// ---- tags, found by scanning from each "<" ----

// Where the name of a tag "<name" (or "</name" when `closing`) at `at` ends, comparing the name
// without regard to case; nullopt when no such tag starts there.
std::optional<std::size_t> tagNameEnd(std::string_view text, std::size_t at, std::string_view name, bool closing) {
    std::size_t nameAt = at + (closing ? 2 : 1);
    if (nameAt >= text.size() || text[at] != '<' || (closing && text[at + 1] != '/'))
        return std::nullopt;
    // Only a letter of the name's own or a character outside ASCII (which may fold into one) can start it.
    const auto first = static_cast<unsigned char>(text[nameAt]);
    if (first < 0x80 && std::tolower(first) != name.front())
        return std::nullopt;
    return CaseFoldedPrefix(text, nameAt, name.size()).wordEnd(name);
}

// Where the tag "<name>" (or "</name>") at `at` ends, or nullopt.
std::optional<std::size_t> bareTagEnd(std::string_view text, std::size_t at, std::string_view name, bool closing) {
    auto nameEnd = tagNameEnd(text, at, name, closing);
    if (!nameEnd || *nameEnd >= text.size() || text[*nameEnd] != '>')
        return std::nullopt;
    return *nameEnd + 1;
}

// Where a line-break element <br>, <br/> or <br /> (any case) at `at` ends, or nullopt.
std::optional<std::size_t> lineBreakElementEnd(std::string_view text, std::size_t at) {
    auto nameEnd = tagNameEnd(text, at, "br", false);
    if (!nameEnd)
        return std::nullopt;
    std::size_t end = patternSpaceRunEnd(text, *nameEnd);
    if (end < text.size() && text[end] == '/')
        ++end;
    if (end >= text.size() || text[end] != '>')
        return std::nullopt;
    return end + 1;
}

// The text with every line-break element replaced by a line feed.
std::string withLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (auto end = lineBreakElementEnd(text, at)) {
            out.append(text.substr(copied, at - copied)).push_back('\n');
            copied = *end;
            at = *end - 1;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// A "leading label" pattern per label; labels come from a few constant tables, so the cache stays small.
const Regex& leadingLabelPattern(std::string_view label) {
    static std::mutex mutex;
    static std::map<std::string, Regex, std::less<>> patterns;
    std::lock_guard lock(mutex);
    auto found = patterns.find(label);
    if (found == patterns.end())
        found =
            patterns.try_emplace(std::string(label), R"((?i)^\s*)" + escapedForPattern(label) + R"(\s*[:：]\s*)").first;
    return found->second;
}

// ---- JSON values ----

std::optional<std::int64_t> integerValue(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        auto magnitude = value.get<std::uint64_t>();
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    case Json::value_t::number_float: {
        // Ids such as 1e300 or NaN do not fit: they count as no id.
        double number = value.get<double>();
        if (!(number >= -0x1p63 && number < 0x1p63))
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    case Json::value_t::string:
        return decimalInteger(trimWhitespace(value.get_ref<const std::string&>()));
    default:
        return std::nullopt;
    }
}

const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::int64_t> segmentId(const Json& object) {
    for (std::string_view key : segmentIdKeys)
        if (const Json* value = member(object, key))
            if (auto id = integerValue(*value))
                return id;
    return std::nullopt;
}

std::optional<std::string> extractText(const Json& value, int depth);

SegmentMap segmentsFromArray(const Json& array, int depth) {
    SegmentMap segments;
    if (depth > maximumJSONDepth)
        return segments;
    std::int64_t position = 0;
    for (const Json& element : array) {
        if (element.is_object()) {
            if (auto text = extractText(element, depth + 1))
                segments[segmentId(element).value_or(position)] = std::move(*text);
        } else if (element.is_string()) {
            segments[position] = element.get<std::string>();
        }
        ++position;
    }
    return segments;
}

std::optional<std::string> extractText(const Json& value, int depth) {
    if (depth > maximumJSONDepth)
        return std::nullopt;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return isBlank(text) ? std::nullopt : std::optional(text);
    }
    if (value.is_array())
        return firstSegment(segmentsFromArray(value, depth + 1));
    if (!value.is_object())
        return std::nullopt;
    for (std::string_view key : outputTextKeys) {
        const Json* field = member(value, key);
        if (!field)
            continue;
        if (key == "result" && !field->is_string()) {
            if (auto text = extractText(*field, depth + 1))
                return text;
        } else if (field->is_string() && !isBlank(field->get_ref<const std::string&>())) {
            return field->get<std::string>();
        }
    }
    for (std::string_view key : segmentArrayKeys)
        if (const Json* field = member(value, key))
            if (auto text = extractText(*field, depth + 1))
                return text;
    return std::nullopt;
}

SegmentMap segmentsFromJSON(const Json& value, int depth) {
    if (depth > maximumJSONDepth)
        return {};
    if (value.is_array())
        return segmentsFromArray(value, depth + 1);
    if (value.is_string()) {
        if (isBlank(value.get_ref<const std::string&>()))
            return {};
        return {{0, value.get<std::string>()}};
    }
    if (!value.is_object())
        return {};
    for (std::string_view key : segmentArrayKeys) {
        const Json* field = member(value, key);
        if (field && field->is_array()) {
            SegmentMap segments = segmentsFromArray(*field, depth + 1);
            if (!segments.empty())
                return segments;
        }
    }
    if (const Json* result = member(value, "result")) {
        SegmentMap segments = segmentsFromJSON(*result, depth + 1);
        if (!segments.empty())
            return segments;
    }
    if (auto text = extractText(value, depth))
        return {{segmentId(value).value_or(0), std::move(*text)}};
    return {};
}

// The parser callback that drops values nested deeper than any search reaches (every level down
// costs the searches at least one step of depth; string elements are read one level below their
// array), so a runaway answer of nested brackets builds no tree of a million levels.
Json::parser_callback_t keptDepths() {
    return [](int depth, Json::parse_event_t, Json&) { return depth <= maximumJSONDepth + 2; };
}

// Answers nest a few levels. JSON nested deeper than this is not read as JSON at all (the later stages
// still read it), so the JSON parser never keeps a stack of a million levels for a runaway answer.
constexpr std::size_t maximumParsedNesting = 512;

// Whether the brackets of a JSON text, outside its strings, nest deeper than `limit`.
bool nestsDeeperThan(std::string_view json, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < json.size(); ++index) {
        const char c = json[index];
        if (inString) {
            if (c == '\\')
                ++index;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Parses the JSON candidates of a fence-stripped text in order and returns the first thing `attempt`
// finds: the text itself, then for every "{" or "[" the stretch up to the text's last matching closer.
// Candidates are parsed one at a time, so a well-formed answer is parsed once. A stretch is parsed
// only when the one-pass screen says the value at its start ends exactly at its closer: parsing every
// stretch of a runaway answer (thousands of nested brackets) would take time quadratic in its length.
template <class F> auto firstFromJSONCandidates(std::string_view text, F attempt) -> decltype(attempt(Json())) {
    auto tryCandidate = [&](std::string_view candidate) -> decltype(attempt(Json())) {
        if (nestsDeeperThan(candidate, maximumParsedNesting))
            return std::nullopt;
        Json value = Json::parse(candidate.begin(), candidate.end(), keptDepths(), false);
        if (value.is_discarded())
            return std::nullopt;
        return attempt(value);
    };
    const std::string_view whole = trimmedView(text);
    // Containers are screened before they are parsed, the whole text as much as every candidate.
    // The callers pass trimmed text, so one screen usually serves both.
    JSONValueEnds valueEnds(text);
    auto wholeIsContainer = [&] {
        if (whole.size() == text.size())
            return valueEnds.valueEnd(0) == text.size();
        return JSONValueEnds(whole).valueEnd(0) == whole.size();
    };
    if (!whole.empty() && ((whole[0] != '{' && whole[0] != '[') || wholeIsContainer()))
        if (auto found = tryCandidate(whole))
            return found;
    std::size_t lastBrace = text.rfind('}');
    std::size_t lastBracket = text.rfind(']');
    for (std::size_t index = 0; index < text.size(); ++index) {
        std::size_t closer = text[index] == '{' ? lastBrace : text[index] == '[' ? lastBracket : std::string_view::npos;
        if (closer == std::string_view::npos || closer < index)
            continue;
        // Candidates start and end on brackets, so only the whole text can repeat one.
        std::string_view candidate = text.substr(index, closer - index + 1);
        if (candidate == whole || valueEnds.valueEnd(index) != closer + 1)
            continue;
        if (auto found = tryCandidate(candidate))
            return found;
    }
    return std::nullopt;
}

// ---- tagged elements and numbered lines ----

std::string elementText(std::string_view content) {
    // Most texts hold neither entities nor tags; skipping their passes keeps answers of many short
    // segments cheap.
    std::string text = content.find('&') == std::string_view::npos ? std::string(content) : decodeHTMLEntities(content);
    if (text.find('<') != std::string::npos)
        text = withLineBreaks(text);
    return trimWhitespace(text);
}

// The element names of tagged answers, in the order they are tried.
constexpr std::array<std::string_view, 3> taggedElementNames{"t", "item", "seg"};

// One tag of a tagged element: where it starts and ends, and which name it has.
struct ElementTag {
    std::size_t begin, end, name;
};

// The opening tags (the name followed by a word boundary, without what follows) or closing tags of
// the tagged elements, left to right.
std::vector<ElementTag> elementTags(std::string_view text, bool closing) {
    std::vector<ElementTag> tags;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        for (std::size_t name = 0; name < taggedElementNames.size(); ++name) {
            auto end = closing ? bareTagEnd(text, at, taggedElementNames[name], true)
                               : tagNameEnd(text, at, taggedElementNames[name], false);
            if (end && (closing || endsWord(text, *end))) {
                tags.push_back({at, *end, name});
                break;
            }
        }
    return tags;
}

// One element <t ...>content</t> (or item, seg, any letter case): the byte ranges of its attribute
// text and its content, and where the whole element ends.
struct TaggedElement {
    std::size_t attributesBegin, attributesEnd, contentBegin, contentEnd, end;
};

// The elements of a text, left to right, without overlap: each opening tag takes the attributes up
// to the next ">" and the content up to the next closing tag of the same name. Opening and closing
// tags are found once each and paired by moving cursors, so a text full of tags that never close
// costs time linear in its length.
std::vector<TaggedElement> taggedElements(std::string_view text) {
    std::array<std::vector<ElementTag>, taggedElementNames.size()> closers;
    bool anyCloser = false;
    for (const ElementTag& closer : elementTags(text, true)) {
        closers[closer.name].push_back(closer);
        anyCloser = true;
    }
    if (!anyCloser)
        return {};
    std::array<std::size_t, taggedElementNames.size()> nextCloser{};
    std::vector<TaggedElement> elements;
    std::size_t resumeAt = 0, nextTagEnd = 0;
    for (const ElementTag& opener : elementTags(text, false)) {
        if (opener.begin < resumeAt)
            continue;
        nextTagEnd = std::max(nextTagEnd, opener.end);
        while (nextTagEnd < text.size() && text[nextTagEnd] != '>')
            ++nextTagEnd;
        if (nextTagEnd >= text.size())
            break; // no ">" is left for this or any later opening tag
        std::vector<ElementTag>& sameName = closers[opener.name];
        std::size_t& candidate = nextCloser[opener.name];
        while (candidate < sameName.size() && sameName[candidate].begin <= nextTagEnd)
            ++candidate;
        if (candidate == sameName.size())
            continue;
        const ElementTag& closer = sameName[candidate];
        elements.push_back({opener.end, nextTagEnd, nextTagEnd + 1, closer.begin, closer.end});
        resumeAt = closer.end;
    }
    return elements;
}

SegmentMap parseTaggedSegments(std::string_view text) {
    static const Regex idAttribute(R"(\bid\s*=\s*["']?(\d+)["']?)", Regex::caseInsensitive);
    SegmentMap segments;
    std::int64_t position = 0;
    for (const TaggedElement& element : taggedElements(text)) {
        std::string_view attributes =
            text.substr(element.attributesBegin, element.attributesEnd - element.attributesBegin);
        std::optional<std::int64_t> id;
        if (auto idMatch = idAttribute.firstMatch(attributes))
            id = decimalInteger(idMatch->group(attributes, 1).value_or(""));
        segments[id.value_or(position)] =
            elementText(text.substr(element.contentBegin, element.contentEnd - element.contentBegin));
        ++position;
    }
    return segments;
}

// The number and text of a numbered line "<digits> | <text>" (white space allowed around the number
// and the bar), or nullopt. A line whose number overflows is no numbered line.
std::optional<std::pair<std::int64_t, std::string_view>> numberedLine(std::string_view line) {
    std::size_t digits = patternSpaceRunEnd(line, 0);
    std::size_t digitsEnd = digits;
    while (digitsEnd < line.size() && line[digitsEnd] >= '0' && line[digitsEnd] <= '9')
        ++digitsEnd;
    // A digit of another script also ends the number here: it can be neither white space nor the bar.
    std::size_t bar = patternSpaceRunEnd(line, digitsEnd);
    if (digitsEnd == digits || bar >= line.size() || line[bar] != '|')
        return std::nullopt;
    auto id = decimalInteger(line.substr(digits, digitsEnd - digits));
    if (!id)
        return std::nullopt;
    return std::pair(*id, line.substr(patternSpaceRunEnd(line, bar + 1)));
}

SegmentMap parseNumberedLines(std::string_view text) {
    // A later line with the same number replaces an earlier one, so only the last text of each
    // number is cleaned.
    std::map<std::int64_t, std::string_view> lines;
    std::size_t lineStart = 0;
    auto takeLine = [&](std::size_t lineEnd) {
        if (lineEnd > lineStart)
            if (auto line = numberedLine(text.substr(lineStart, lineEnd - lineStart)))
                lines[line->first] = line->second;
    };
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 c;
        U8_NEXT(text.data(), index, length, c);
        if (c >= 0 && isLineBreak(static_cast<char32_t>(c))) {
            takeLine(static_cast<std::size_t>(start));
            lineStart = static_cast<std::size_t>(index);
        }
    }
    takeLine(static_cast<std::size_t>(length));
    SegmentMap segments;
    for (const auto& [id, content] : lines)
        segments.emplace_hint(segments.end(), id, elementText(content));
    return segments;
}

// The text without its complete <think>...</think> blocks (any case): each opening tag with the first
// closing tag after it. An opening tag without one is left in place, and so is everything after it.
std::string withoutReasoningBlocks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        auto openerEnd = bareTagEnd(text, at, "think", false);
        if (!openerEnd) {
            at = text.find('<', at + 1);
            continue;
        }
        std::optional<std::size_t> closerEnd;
        for (std::size_t closer = text.find('<', *openerEnd); closer != std::string_view::npos && !closerEnd;
             closer = text.find('<', closer + 1))
            closerEnd = bareTagEnd(text, closer, "think", true);
        if (!closerEnd)
            break;
        out.append(text.substr(copied, at - copied));
        copied = *closerEnd;
        at = text.find('<', copied);
    }
    out.append(text.substr(copied));
    return out;
}

// Whether quotes, spaces, line feeds or tabs may stand at either end of the text (the curly quotes
// all start with the byte E2 and end with 98, 99, 9C or 9D), so trimming them would change it.
bool mayHaveSurroundingQuotes(std::string_view text) {
    constexpr std::string_view firstBytes = "\"' \n\t\xE2", lastBytes = "\"' \n\t\x98\x99\x9C\x9D";
    return !text.empty() && (firstBytes.find(text.front()) != std::string_view::npos ||
                             lastBytes.find(text.back()) != std::string_view::npos);
}

std::string_view stripLeadingLabels(std::string_view input, OutputPhrases labels) {
    std::string_view text = trimmedView(input);
    for (std::string_view label : labels)
        if (auto match = leadingLabelPattern(label).firstMatch(text))
            text.remove_prefix(match->end);
    return text;
}

} // namespace

std::string stripCodeFences(std::string_view input) {
    return std::string(fenceStripped(input));
}

std::string decodeHTMLEntities(std::string_view input) {
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
    std::string text(input);
    for (const auto& [entity, character] : entities)
        text = replacingOccurrences(text, entity, character);
    return text;
}

std::optional<std::string> firstSegment(const SegmentMap& segments) {
    if (segments.empty())
        return std::nullopt;
    auto zero = segments.find(0);
    return zero != segments.end() ? zero->second : segments.begin()->second;
}

std::string cleanModelOutputText(std::string_view input, OutputPhrases labels, OutputPhrases trailingMarkers) {
    static const Regex blankLineRun(R"(\n{3,})");
    // Each pass copies the text only when it has something to change: a long answer is copied a few
    // times, not once per pass.
    std::string text = withoutReasoningBlocks(fenceStripped(input));
    if (text.find("NV_") != std::string::npos)
        for (std::string_view tag : wrapperTags)
            if (text.find(tag) != std::string::npos)
                text = replacingOccurrences(text, tag, "");
    if (text.find('<') != std::string::npos)
        text = withLineBreaks(text);
    if (text.find('&') != std::string::npos)
        text = decodeHTMLEntities(text);
    for (std::string_view marker : trailingMarkers)
        if (std::size_t found = text.find(marker); found != std::string::npos)
            text.resize(found);
    // A long answer is copied here only when labels or quotes come off.
    const std::string_view unlabelled = stripLeadingLabels(text, labels);
    if (mayHaveSurroundingQuotes(unlabelled))
        text = trimCharacters(unlabelled, U"\"'“”‘’ \n\t");
    else if (unlabelled.size() != text.size())
        text = std::string(unlabelled);
    if (text.find("\r\n") != std::string::npos)
        text = replacingOccurrences(text, "\r\n", "\n");
    if (text.find("\n\n\n") != std::string::npos)
        text = blankLineRun.replaceAll(text, "\n\n");
    const std::string_view trimmed = trimmedView(text);
    return trimmed.size() == text.size() ? std::move(text) : std::string(trimmed);
}

SegmentMap parseSegmentTranslations(std::string_view text) {
    const std::string_view stripped = fenceStripped(text);
    auto fromJSON = firstFromJSONCandidates(stripped, [](const Json& value) -> std::optional<SegmentMap> {
        SegmentMap segments = segmentsFromJSON(value, 0);
        return segments.empty() ? std::nullopt : std::optional(std::move(segments));
    });
    if (fromJSON)
        return std::move(*fromJSON);
    for (auto stage : {parseLooseJSONSegments, parseTaggedSegments}) {
        SegmentMap segments = stage(stripped);
        if (!segments.empty())
            return segments;
    }
    return parseNumberedLines(stripped);
}

std::optional<std::string> parseModelOutput(std::string_view text, OutputPhrases labels, OutputPhrases trailingMarkers,
                                            bool allowPlainFallback) {
    const std::string_view stripped = fenceStripped(text);
    auto fromJSON = firstFromJSONCandidates(stripped, [](const Json& value) { return extractText(value, 0); });
    if (fromJSON)
        return cleanModelOutputText(*fromJSON, labels, trailingMarkers);
    for (auto stage : {parseLooseJSONSegments, parseTaggedSegments, parseNumberedLines})
        if (auto first = firstSegment(stage(stripped)))
            return cleanModelOutputText(*first, labels, trailingMarkers);
    if (allowPlainFallback)
        return cleanModelOutputText(text, labels, trailingMarkers);
    return std::nullopt;
}

std::optional<std::string> parseSingleTranslation(std::string_view text, bool allowPlainFallback) {
    if (auto first = firstSegment(parseSegmentTranslations(text)))
        return cleanModelOutputText(*first, defaultOutputLabels, {});
    // Every shape parseModelOutput looks for has been tried: a JSON value without segments has no
    // text either, and the other stages give the same maps. Only the plain fallback is left.
    if (allowPlainFallback)
        return cleanModelOutputText(text, defaultOutputLabels, {});
    return std::nullopt;
}

std::optional<std::string> parseFinalTranslation(std::string_view text) {
    const std::string_view stripped = fenceStripped(text);
    bool isJSONDocument = (stripped.starts_with('{') || stripped.starts_with('[')) &&
                          JSONValueEnds(stripped).valueEnd(0) == stripped.size() &&
                          Json::accept(stripped.begin(), stripped.end());
    return parseSingleTranslation(text, !isJSONDocument);
}

} // namespace norvale
