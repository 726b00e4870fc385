// Parsing and applying the keyword replacement rules.
#include "backend/prompting/KeywordReplacementRules.h"

#include "common/text/TextUtilities.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>

namespace norvale {
namespace {

constexpr std::array<std::string_view, 4> separatorsByPriority = {"=>", "->", "\xEF\xBC\x9D" /* ＝ */, "="};

// Byte length of the line break starting at `position`, or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const unsigned char byte = static_cast<unsigned char>(text[position]);
    if (byte == '\r')
        return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == '\v' || byte == '\f')
        return 1;
    std::string_view rest = text.substr(position);
    if (rest.starts_with("\xC2\x85") /* NEL */)
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9") /* LS, PS */)
        return 3;
    return 0;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t length = lineBreakLength(text, position);
        if (length == 0) {
            ++position;
            continue;
        }
        lines.push_back(text.substr(lineStart, position - lineStart));
        position += length;
        lineStart = position;
    }
    lines.push_back(text.substr(lineStart));
    return lines;
}

// The text cut into user-perceived characters, each in its canonically composed form, so that two
// canonically equivalent characters compare equal byte for byte.
struct ComposedCharacters {
    std::vector<std::size_t> boundaries; // byte offsets into the original text
    std::vector<std::string> composed;   // one entry per character
};

ComposedCharacters composedCharacters(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ComposedCharacters result;
    result.boundaries = graphemeBoundaries(text);
    for (std::size_t index = 0; index + 1 < result.boundaries.size(); ++index) {
        std::string_view character =
            text.substr(result.boundaries[index], result.boundaries[index + 1] - result.boundaries[index]);
        std::string composed;
        if (U_SUCCESS(status)) {
            UErrorCode normalizeStatus = U_ZERO_ERROR;
            icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
                icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
            nfc->normalize(unicode, normalizeStatus).toUTF8String(composed);
            if (U_FAILURE(normalizeStatus))
                composed.assign(character);
        } else {
            composed.assign(character);
        }
        result.composed.push_back(std::move(composed));
    }
    return result;
}

std::string replaceOccurrences(std::string_view text, std::string_view source, std::string_view target) {
    const ComposedCharacters haystack = composedCharacters(text);
    const ComposedCharacters needle = composedCharacters(source);
    const std::size_t needleLength = needle.composed.size();
    const std::size_t haystackLength = haystack.composed.size();
    if (needleLength == 0 || needleLength > haystackLength)
        return std::string(text);

    std::string out;
    std::size_t copiedUpTo = 0; // byte offset in text
    std::size_t index = 0;
    while (index + needleLength <= haystackLength) {
        bool matches = true;
        for (std::size_t offset = 0; offset < needleLength && matches; ++offset)
            matches = haystack.composed[index + offset] == needle.composed[offset];
        if (!matches) {
            ++index;
            continue;
        }
        const std::size_t begin = haystack.boundaries[index];
        out.append(text.substr(copiedUpTo, begin - copiedUpTo));
        out.append(target);
        index += needleLength;
        copiedUpTo = haystack.boundaries[index];
    }
    out.append(text.substr(copiedUpTo));
    return out;
}

} // namespace

std::vector<KeywordReplacementRule> parseKeywordReplacementRules(std::string_view rulesText) {
    std::vector<KeywordReplacementRule> rules;
    for (std::string_view rawLine : splitLines(rulesText)) {
        const std::string line = trimWhitespace(rawLine);
        if (line.empty())
            continue;
        for (std::string_view separator : separatorsByPriority) {
            const std::size_t at = line.find(separator);
            if (at == std::string::npos)
                continue;
            KeywordReplacementRule rule{trimWhitespace(std::string_view(line).substr(0, at)),
                                        trimWhitespace(std::string_view(line).substr(at + separator.size()))};
            if (!rule.source.empty())
                rules.push_back(std::move(rule));
            break;
        }
    }
    return rules;
}

std::string applyKeywordReplacements(std::string_view text, std::string_view rulesText) {
    std::string current(text);
    for (const KeywordReplacementRule& rule : parseKeywordReplacementRules(rulesText))
        current = replaceOccurrences(current, rule.source, rule.target);
    return current;
}

} // namespace norvale
