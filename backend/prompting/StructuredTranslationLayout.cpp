// Parsing structured text into content lines and putting translated lines back in place.
#include "backend/prompting/StructuredTranslationLayout.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

namespace norvale {
namespace {

// Indentation, then optionally a bullet or a 1-4 digit number with ".", ")" or "、" (followed by a
// space or tab), 1-6 "#" (followed by a space or tab), or ">". Matches every line, maybe emptily.
const Regex& linePrefixPattern() {
    static const Regex pattern(R"(^[ \t]*(?:(?:[-+*•◦‣▪●]|[0-9]{1,4}[.)、])[ \t]+|#{1,6}[ \t]+|>[ \t]*)?)");
    return pattern;
}

std::string normalizedLineBreaks(std::string_view input) {
    std::string text = replacingOccurrences(input, "\r\n", "\n");
    text = replacingOccurrences(text, "\r", "\n");
    text = replacingOccurrences(text, "\u2028", "\n");
    text = replacingOccurrences(text, "\u2029", "\n\n");
    return trimWhitespace(text);
}

} // namespace

std::optional<StructuredTranslationLayout> StructuredTranslationLayout::parse(std::string_view input) {
    std::string text = normalizedLineBreaks(input);
    if (text.find('\n') == std::string::npos)
        return std::nullopt;
    StructuredTranslationLayout layout;
    std::string pending;
    std::size_t lineStart = 0;
    for (bool first = true; lineStart <= text.size(); first = false) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string_view line = std::string_view(text).substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!first)
            pending += '\n';
        std::size_t prefixLength = 0;
        if (auto match = linePrefixPattern().firstMatch(line))
            prefixLength = match->end;
        std::string_view rest = line.substr(prefixLength);
        if (trimSpacesAndTabs(rest).empty()) {
            // Blank and marker-only lines travel verbatim with the next content line.
            pending += line;
            continue;
        }
        layout.segments.push_back({std::move(pending), std::string(line.substr(0, prefixLength)), std::string(rest)});
        pending.clear();
    }
    if (layout.segments.size() < 2)
        return std::nullopt;
    layout.tail = std::move(pending);
    return layout;
}

std::string StructuredTranslationLayout::assemble(std::string_view translation, std::string_view before,
                                                  std::string_view prefix) {
    std::string joined;
    for (const std::string& piece : nonEmptyLines(translation)) {
        std::string trimmed = trimSpacesAndTabs(piece);
        if (trimmed.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += trimmed;
    }
    return std::string(before) + std::string(prefix) + joined;
}

} // namespace norvale
