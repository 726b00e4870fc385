// Parsing and applying the keyword replacement rules.
#include "backend/prompting/KeywordReplacementRules.h"

#include "common/text/TextReplacement.h"
#include "common/text/TextUtilities.h"

#include <array>

namespace norvale {
namespace {

// Turns rules text into source and target pairs and runs them in turn over a string. Applying the
// rules parses the text anew on each call, so no parsed state is kept. The array order decides the
// cut: "=>" must stand before "=", or "a => b" would split at "=" and give the target "> b".
constexpr std::array<std::string_view, 4> separatorsByPriority = {"=>", "->", "\xEF\xBC\x9D" /* ＝ */, "="};

} // namespace

std::vector<KeywordReplacementRule> parseKeywordReplacementRules(std::string_view rulesText) {
    std::vector<KeywordReplacementRule> rules;
    for (const std::string& rawLine : nonEmptyLines(rulesText)) {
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
            // Stops even when the source was empty: "->a=b" is dropped here, whereas going on to
            // "=" would make a rule from "->a" to "b".
            break;
        }
    }
    return rules;
}

std::string applyKeywordReplacements(std::string_view text, std::string_view rulesText) {
    std::string current(text);
    for (const KeywordReplacementRule& rule : parseKeywordReplacementRules(rulesText))
        current = replacingEquivalentOccurrences(current, rule.source, rule.target);
    return current;
}

} // namespace norvale
