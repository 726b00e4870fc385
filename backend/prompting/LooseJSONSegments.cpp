// The loose JSON stage of the model-output parser. Each shape it looks for is a quoted key followed by
// a little punctuation, so it is read by scanning from every quote: no pattern engine runs over the
// text, and a runaway answer of a million quotes costs one pass.
#include "backend/prompting/LooseJSONSegments.h"

#include "backend/prompting/CaseFoldedPrefix.h"
#include "backend/prompting/ModelOutputKeys.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace norvale {
namespace {

constexpr std::size_t noPosition = std::string_view::npos;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The character at `at` and where it ends; nullopt past the end or on a byte that starts no valid
// UTF-8 sequence (which no key, space, colon or digit can be).
struct Character {
    UChar32 scalar;
    std::size_t end;
};

std::optional<Character> characterAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    auto index = static_cast<std::int32_t>(at);
    UChar32 scalar = 0;
    U8_NEXT(text.data(), index, static_cast<std::int32_t>(text.size()), scalar);
    if (scalar < 0)
        return std::nullopt;
    return Character{scalar, static_cast<std::size_t>(index)};
}

// Past the run of white space (the White_Space property, what "\s" matches) starting at `at`.
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (auto character = characterAt(text, at)) {
        if (!u_isUWhiteSpace(character->scalar))
            break;
        at = character->end;
    }
    return at;
}

// Past one of `choices` (each one character) when the text has one at `at`, else `at`.
std::size_t skipOptional(std::string_view text, std::size_t at, std::initializer_list<std::string_view> choices) {
    for (std::string_view choice : choices)
        if (text.substr(at).starts_with(choice))
            return at + choice.size();
    return at;
}

// For each key, the first place where a straight quote or apostrophe, the key and what `tail` accepts
// after the key stand in the text: `tail`(position after the key) gives where the match ends, or
// nullopt. The answer is that end, per key, or nullopt when the key never matches. The scan stops
// once `wanted` keys are found.
template <std::size_t N, class Tail>
std::array<std::optional<std::size_t>, N>
firstQuotedKeys(std::string_view text, const std::array<std::string_view, N>& keys, Tail tail, std::size_t wanted = N) {
    std::array<std::optional<std::size_t>, N> found{};
    std::array<bool, 128> startsAKey{};
    for (std::string_view key : keys)
        startsAKey[static_cast<unsigned char>(asciiLower(key.front()))] = true;
    std::size_t missing = std::min(wanted, N);
    for (std::size_t quote = text.find_first_of("\"'"); quote != noPosition && missing > 0;
         quote = text.find_first_of("\"'", quote + 1)) {
        const std::size_t keyBegin = quote + 1;
        if (keyBegin >= text.size())
            break;
        // Most quotes start no key; only a non-ASCII character can fold into a key's first letter.
        const auto first = static_cast<unsigned char>(text[keyBegin]);
        if (first < 0x80 && !startsAKey[static_cast<unsigned char>(asciiLower(static_cast<char>(first)))])
            continue;
        const CaseFoldedPrefix folded(text, keyBegin);
        for (std::size_t key = 0; key < N; ++key) {
            if (found[key])
                continue;
            if (auto keyEnd = folded.wordEnd(keys[key]))
                if (auto end = tail(*keyEnd)) {
                    found[key] = *end;
                    if (--missing == 0)
                        break;
                }
        }
    }
    return found;
}

// After a key: an optional closing quote, an ASCII or full-width colon, white space around them.
std::optional<std::size_t> colonEnd(std::string_view text, std::size_t afterKey) {
    std::size_t at = skipSpace(text, skipOptional(text, skipSpace(text, afterKey), {"\"", "'"}));
    std::size_t afterColon = skipOptional(text, at, {":", "："});
    if (afterColon == at)
        return std::nullopt;
    return skipSpace(text, afterColon);
}

// Where a string value starts after a key: past the colon and an optional (possibly curly) quote.
std::optional<std::size_t> stringValueStart(std::string_view text, std::size_t afterKey) {
    auto at = colonEnd(text, afterKey);
    if (!at)
        return std::nullopt;
    return skipOptional(text, *at, {"\"", "“", "”"});
}

// The run of decimal digits (any script, as "\d" reads them) at `at`; where it ends, or nullopt when
// no digit stands there.
std::optional<std::size_t> digitRunEnd(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (auto character = characterAt(text, end)) {
        if (u_charType(character->scalar) != U_DECIMAL_DIGIT_NUMBER)
            break;
        end = character->end;
    }
    return end == at ? std::nullopt : std::optional(end);
}

// Where the digits of an integer value start after a key: past the colon and an optional quote,
// provided at least one digit follows.
std::optional<std::size_t> integerValueStart(std::string_view text, std::size_t afterKey) {
    auto at = colonEnd(text, afterKey);
    if (!at)
        return std::nullopt;
    std::size_t digits = skipOptional(text, *at, {"\"", "'"});
    return digitRunEnd(text, digits) ? std::optional(digits) : std::nullopt;
}

// Where a loose value starting at `begin` ends: at the first straight or curly double quote or
// unpaired backslash; a backslash and the character after it never end the value.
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
    if (out.find("\\u") == std::string::npos)
        return out;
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

// The first text key, in key order, whose first value is not blank: the value unescaped and trimmed.
std::optional<std::string> looseStringValue(std::string_view text) {
    auto starts =
        firstQuotedKeys(text, outputTextKeys, [&](std::size_t afterKey) { return stringValueStart(text, afterKey); });
    for (const std::optional<std::size_t>& start : starts) {
        if (!start)
            continue;
        std::string value =
            trimWhitespace(unescapeLooseJSONString(text.substr(*start, looseValueEnd(text, *start) - *start)));
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

// The first id key, in key order, whose first value's digits read as an integer.
std::optional<std::int64_t> looseIntegerValue(std::string_view text) {
    auto starts =
        firstQuotedKeys(text, segmentIdKeys, [&](std::size_t afterKey) { return integerValueStart(text, afterKey); });
    for (const std::optional<std::size_t>& start : starts)
        if (start)
            if (auto id = decimalInteger(text.substr(*start, *digitRunEnd(text, *start) - *start)))
                return id;
    return std::nullopt;
}

// Whether any text key or segment-list key stands in quotes.
bool hasQuotedKey(std::string_view text) {
    std::array<std::string_view, segmentArrayKeys.size() + outputTextKeys.size()> keys{};
    std::copy(segmentArrayKeys.begin(), segmentArrayKeys.end(), keys.begin());
    std::copy(outputTextKeys.begin(), outputTextKeys.end(), keys.begin() + segmentArrayKeys.size());
    auto closingQuote = [&](std::size_t afterKey) -> std::optional<std::size_t> {
        if (afterKey < text.size() && (text[afterKey] == '"' || text[afterKey] == '\''))
            return afterKey + 1;
        return std::nullopt;
    };
    auto found = firstQuotedKeys(text, keys, closingQuote, 1);
    return std::any_of(found.begin(), found.end(), [](const auto& end) { return end.has_value(); });
}

} // namespace

SegmentMap parseLooseJSONSegments(std::string_view text) {
    SegmentMap segments;
    if (!hasQuotedKey(text))
        return segments;
    // Every brace pair without braces inside, left to right, with its position among them.
    std::int64_t position = 0;
    for (std::size_t open = text.find('{'); open != noPosition;) {
        std::size_t next = text.find_first_of("{}", open + 1);
        if (next == noPosition)
            break;
        if (text[next] == '{') {
            open = next;
            continue;
        }
        std::string_view object = text.substr(open, next - open + 1);
        // Every key stands after a quote, so most runaway objects need no closer look.
        const bool mayHoldKeys = object.find_first_of("\"'") != std::string_view::npos;
        if (auto value = mayHoldKeys ? looseStringValue(object) : std::nullopt)
            segments[looseIntegerValue(object).value_or(position)] = std::move(*value);
        ++position;
        open = text.find('{', next + 1);
    }
    // An object that has not closed yet (a stream in progress) still shows what it has so far.
    if (segments.empty())
        if (auto value = looseStringValue(text))
            segments[0] = std::move(*value);
    return segments;
}

} // namespace norvale
