// The model-output parser: shapes are tried in a fixed order, then one fixed cleanup runs.
#include "backend/prompting/ModelOutputParser.h"

#include "backend/prompting/JSONValueEnds.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace norvale {
namespace {

using Json = nlohmann::json;

// JSON keys that carry a text, tried in this order.
constexpr std::array<std::string_view, 10> outputTextKeys{
    "text",   "translation", "translated_text", "translatedText", "target",
    "output", "result",      "final",           "final_text",     "finalText"};
// JSON keys that carry an array of segments.
constexpr std::array<std::string_view, 3> segmentArrayKeys{"translations", "segments", "items"};
// JSON keys that carry a segment id.
constexpr std::array<std::string_view, 2> segmentIdKeys{"id", "index"};
// Our own prompt tags, which models sometimes echo.
constexpr std::array<std::string_view, 6> wrapperTags{"<NV_TEXT>",         "</NV_TEXT>",  "<NV_TRANSLATION>",
                                                      "</NV_TRANSLATION>", "<NV_SOURCE>", "</NV_SOURCE>"};

// Real answers nest a few levels; deeper values are not searched, so hostile input cannot exhaust the stack.
constexpr int maximumJSONDepth = 64;

bool isBlank(std::string_view text) {
    return trimWhitespace(text).empty();
}

// ---- regular expressions ----

// Whether a character is white space as "\s" of the patterns reads it: tab, line feed, form feed,
// carriage return and the space, line and paragraph separators.
bool isPatternSpace(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return true;
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Where the run of pattern white space starting at `begin` ends.
std::size_t patternSpaceRunEnd(std::string_view text, std::size_t begin) {
    auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(begin);
    while (index < length) {
        std::int32_t next = index;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isPatternSpace(c))
            break;
        index = next;
    }
    return static_cast<std::size_t>(index);
}

// Where the run of pattern white space ending at `end` starts.
std::size_t patternSpaceRunStart(std::string_view text, std::size_t end) {
    auto index = static_cast<std::int32_t>(end);
    while (index > 0) {
        std::int32_t previous = index;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (c < 0 || !isPatternSpace(c))
            break;
        index = previous;
    }
    return static_cast<std::size_t>(index);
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

const Regex& lineBreakElement() {
    static const Regex pattern(R"(<br\s*/?>)", Regex::caseInsensitive);
    return pattern;
}

// The start of a value after a quoted key: optional closing quote, an ASCII or full-width colon and
// an optional (possibly curly) opening quote. The value itself is scanned by looseValueEnd.
std::string looseValuePattern(std::string_view key) {
    return R"re((?is)["'])re" + escapedForPattern(key) + R"re(\s*["']?\s*[:：]\s*["“”]?)re";
}

// Where a loose value starting at `begin` ends: at the first straight or curly double quote or
// unpaired backslash; a backslash and the character after it never end the value. A scan rather
// than a regular expression so a value of any length needs no backtracking memory.
std::size_t looseValueEnd(std::string_view text, std::size_t begin) {
    std::size_t index = begin;
    while (index < text.size()) {
        std::string_view rest = text.substr(index);
        if (rest.starts_with('"') || rest.starts_with("“") || rest.starts_with("”"))
            break;
        if (rest.starts_with('\\')) {
            if (rest.size() < 2)
                break;
            index += 2; // the escaped character's first byte; any further bytes never end a value
            continue;
        }
        ++index;
    }
    return index;
}

// The same start followed by digits: a segment id.
std::string looseIntegerPattern(std::string_view key) {
    return R"re((?is)["'])re" + escapedForPattern(key) + R"re(\s*["']?\s*[:：]\s*["']?(\d+))re";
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
    if (auto text = extractText(value, depth + 1))
        return {{segmentId(value).value_or(0), std::move(*text)}};
    return {};
}

// The parser callback that drops values nested deeper than any search reaches (every level down
// costs the searches at least one step of depth; string elements are read one level below their
// array), so a runaway answer of nested brackets builds no tree of a million levels.
Json::parser_callback_t keptDepths() {
    return [](int depth, Json::parse_event_t, Json&) { return depth <= maximumJSONDepth + 2; };
}

// Parses the JSON candidates of a fence-stripped text in order and returns the first thing `attempt`
// finds: the text itself, then for every "{" or "[" the stretch up to the text's last matching closer.
// Candidates are parsed one at a time, so a well-formed answer is parsed once. A stretch is parsed
// only when the one-pass screen says the value at its start ends exactly at its closer: parsing every
// stretch of a runaway answer (thousands of nested brackets) would take time quadratic in its length.
template <class F> auto firstFromJSONCandidates(std::string_view text, F attempt) -> decltype(attempt(Json())) {
    auto tryCandidate = [&](std::string_view candidate) -> decltype(attempt(Json())) {
        Json value = Json::parse(candidate.begin(), candidate.end(), keptDepths(), false);
        if (value.is_discarded())
            return std::nullopt;
        return attempt(value);
    };
    std::string whole = trimWhitespace(text);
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

// ---- loose JSON ----

std::string unescapeLooseJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '\\' && index + 1 < text.size()) {
            char next = text[index + 1];
            const char* decoded = next == 'n'    ? "\n"
                                  : next == 'r'  ? "\r"
                                  : next == 't'  ? "\t"
                                  : next == '"'  ? "\""
                                  : next == '/'  ? "/"
                                  : next == '\\' ? "\\"
                                                 : nullptr;
            if (decoded) {
                out += decoded;
                ++index;
                continue;
            }
        }
        out += c;
    }
    static const Regex unicodeEscape(R"(\\u([0-9a-fA-F]{4}))");
    return unicodeEscape.replaceEach(out, [&](const Regex::Match& match) {
        std::string hex = match.group(out, 1).value_or("");
        std::uint32_t scalar = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), scalar, 16);
        if (scalar >= 0xD800 && scalar <= 0xDFFF)
            return match.text(out);
        std::string character;
        appendUTF8(character, static_cast<char32_t>(scalar));
        return character;
    });
}

const std::vector<Regex>& looseValuePatterns() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> compiled;
        for (std::string_view key : outputTextKeys)
            compiled.emplace_back(looseValuePattern(key));
        return compiled;
    }();
    return patterns;
}

std::optional<std::string> looseStringValue(std::string_view text) {
    for (const Regex& pattern : looseValuePatterns()) {
        auto match = pattern.firstMatch(text);
        if (!match)
            continue;
        std::string_view run = text.substr(match->end, looseValueEnd(text, match->end) - match->end);
        std::string value = trimWhitespace(unescapeLooseJSONString(run));
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> looseIntegerValue(std::string_view text) {
    static const std::array<Regex, 2> patterns{Regex(looseIntegerPattern(segmentIdKeys[0])),
                                               Regex(looseIntegerPattern(segmentIdKeys[1]))};
    for (const Regex& pattern : patterns)
        if (auto match = pattern.firstMatch(text))
            if (auto id = decimalInteger(match->group(text, 1).value_or("")))
                return id;
    return std::nullopt;
}

SegmentMap parseLooseJSONSegments(std::string_view text) {
    static const Regex keyGate(R"(["'](?:translations|segments|items|text|translation|translated_text|translatedText|)"
                               R"(target|output|result|final|final_text|finalText)["'])",
                               Regex::caseInsensitive);
    static const Regex flatObject(R"(\{[^{}]*\})");
    SegmentMap segments;
    if (!keyGate.search(text))
        return segments;
    std::int64_t position = 0;
    for (const Regex::Match& match : flatObject.allMatches(text)) {
        std::string object = match.text(text);
        if (auto value = looseStringValue(object))
            segments[looseIntegerValue(object).value_or(position)] = std::move(*value);
        ++position;
    }
    // An object that has not closed yet (a stream in progress) still shows what it has so far.
    if (segments.empty())
        if (auto value = looseStringValue(text))
            segments[0] = std::move(*value);
    return segments;
}

// ---- tagged elements and numbered lines ----

std::string elementText(std::string_view content) {
    return trimWhitespace(lineBreakElement().replaceAll(decodeHTMLEntities(content), "\n"));
}

// The element names of tagged answers; which one a tag names is the number of its capture group.
constexpr std::size_t taggedElementNames = 3;

// Which element name a match of the opening or closing tag pattern names, or nullopt.
std::optional<std::size_t> taggedElementName(const Regex::Match& match) {
    for (std::size_t name = 0; name < taggedElementNames; ++name)
        if (match.groups.size() > name + 1 && match.groups[name + 1])
            return name;
    return std::nullopt;
}

// One element <t ...>content</t> (or item, seg, any letter case): the byte ranges of its attribute
// text and its content, and where the whole element ends.
struct TaggedElement {
    std::size_t attributesBegin, attributesEnd, contentBegin, contentEnd, end;
};

// The elements of a text, left to right, without overlap: each opening tag (the name followed by a
// word boundary) takes the attributes up to the next ">" and the content up to the next closing tag of
// the same name. Opening and closing tags are found once each and paired by moving cursors, so a text
// full of tags that never close costs time linear in its length.
std::vector<TaggedElement> taggedElements(std::string_view text) {
    static const Regex openingTag(R"(<(?:(t)|(item)|(seg))\b)", Regex::caseInsensitive);
    static const Regex closingTag(R"(</(?:(t)|(item)|(seg))>)", Regex::caseInsensitive);
    std::array<std::vector<Regex::Match>, taggedElementNames> closers;
    bool anyCloser = false;
    for (Regex::Match& closer : closingTag.allMatches(text))
        if (auto name = taggedElementName(closer)) {
            closers[*name].push_back(std::move(closer));
            anyCloser = true;
        }
    if (!anyCloser)
        return {};
    std::array<std::size_t, taggedElementNames> nextCloser{};
    std::vector<TaggedElement> elements;
    std::size_t resumeAt = 0, nextTagEnd = 0;
    for (const Regex::Match& opener : openingTag.allMatches(text)) {
        auto name = taggedElementName(opener);
        if (opener.begin < resumeAt || !name)
            continue;
        nextTagEnd = std::max(nextTagEnd, opener.end);
        while (nextTagEnd < text.size() && text[nextTagEnd] != '>')
            ++nextTagEnd;
        if (nextTagEnd >= text.size())
            break; // no ">" is left for this or any later opening tag
        std::vector<Regex::Match>& sameName = closers[*name];
        std::size_t& candidate = nextCloser[*name];
        while (candidate < sameName.size() && sameName[candidate].begin <= nextTagEnd)
            ++candidate;
        if (candidate == sameName.size())
            continue;
        const Regex::Match& closer = sameName[candidate];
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

SegmentMap parseNumberedLines(std::string_view text) {
    static const Regex numberedLine(R"(^\s*(\d+)\s*\|\s*(.*)$)");
    SegmentMap segments;
    for (const std::string& line : nonEmptyLines(text)) {
        auto match = numberedLine.firstMatch(line);
        if (!match)
            continue;
        auto id = decimalInteger(match->group(line, 1).value_or(""));
        if (!id)
            continue;
        segments[*id] = elementText(match->group(line, 2).value_or(""));
    }
    return segments;
}

// The text without its complete <think>...</think> blocks. Only the stretch up to the last closing
// tag is searched: an opening tag after it cannot close, and searching from each of thousands of such
// tags to the end of the text would take time quadratic in its length.
std::string withoutReasoningBlocks(const std::string& text) {
    static const Regex reasoningBlock(R"((?is)<think>.*?</think>)");
    static const Regex closingTag(R"((?i)</think>)");
    std::vector<Regex::Match> closers = closingTag.allMatches(text);
    if (closers.empty())
        return text;
    const std::size_t searched = closers.back().end;
    return reasoningBlock.replaceAll(std::string_view(text).substr(0, searched), "") + text.substr(searched);
}

std::string stripLeadingLabels(std::string_view input, OutputPhrases labels) {
    std::string text = trimWhitespace(input);
    for (std::string_view label : labels)
        if (auto match = leadingLabelPattern(label).firstMatch(text))
            text.erase(0, match->end);
    return text;
}

} // namespace

std::string stripCodeFences(std::string_view input) {
    // Scanned by hand rather than with the patterns "^```[A-Za-z0-9_-]*\s*" and "\s*```$": a fence
    // around a long answer would otherwise cost two pattern passes over all of it.
    std::string text = trimWhitespace(input);
    if (!text.starts_with("```") || text.size() > static_cast<std::size_t>(INT32_MAX))
        return text;
    std::size_t begin = 3;
    while (begin < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[begin])) || text[begin] == '_' || text[begin] == '-'))
        ++begin;
    begin = patternSpaceRunEnd(text, begin);
    std::string_view rest = std::string_view(text).substr(begin);
    if (rest.ends_with("```")) {
        rest.remove_suffix(3);
        rest = rest.substr(0, patternSpaceRunStart(rest, rest.size()));
    }
    return trimWhitespace(rest);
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
    std::string text = withoutReasoningBlocks(stripCodeFences(input));
    for (std::string_view tag : wrapperTags)
        text = replacingOccurrences(text, tag, "");
    text = lineBreakElement().replaceAll(text, "\n");
    text = decodeHTMLEntities(text);
    for (std::string_view marker : trailingMarkers)
        if (std::size_t found = text.find(marker); found != std::string::npos)
            text.resize(found);
    text = stripLeadingLabels(text, labels);
    text = trimCharacters(text, U"\"'“”‘’ \n\t");
    text = replacingOccurrences(text, "\r\n", "\n");
    text = blankLineRun.replaceAll(text, "\n\n");
    return trimWhitespace(text);
}

SegmentMap parseSegmentTranslations(std::string_view text) {
    std::string stripped = stripCodeFences(text);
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
    std::string stripped = stripCodeFences(text);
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
    return parseModelOutput(text, defaultOutputLabels, {}, allowPlainFallback);
}

std::optional<std::string> parseFinalTranslation(std::string_view text) {
    std::string stripped = stripCodeFences(text);
    bool isJSONDocument = (stripped.starts_with('{') || stripped.starts_with('[')) &&
                          JSONValueEnds(stripped).valueEnd(0) == stripped.size() &&
                          Json::accept(stripped.begin(), stripped.end());
    return parseSingleTranslation(text, !isJSONDocument);
}

} // namespace norvale
