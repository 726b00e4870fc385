// The user's keyword replacement rules: one "source => target" rule per line, applied to finished
// translations and read again as the prompt glossary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct KeywordReplacementRule {
    std::string source; // never empty
    std::string target; // may be empty: the source is then deleted
};

// Reads the rules text: lines split at every line break (CR LF counts once, also VT, FF, NEL, U+2028,
// U+2029), trimmed, empty lines dropped. Each line is cut at the first occurrence of the first of
// "=>", "->", "＝", "=" that it contains (priority, not position); both sides are trimmed. Lines
// without a separator or with an empty source are skipped. Never fails.
std::vector<KeywordReplacementRule> parseKeywordReplacementRules(std::string_view rulesText);

// Applies every rule in line order, each to the result of the rules before it: every occurrence of
// the source, scanning from the start without overlaps, case-sensitive and without word boundaries,
// becomes the target. Canonically equivalent sequences match, and matches cover whole user-perceived
// characters. An empty rules text, or one without a valid rule, returns the text unchanged.
std::string applyKeywordReplacements(std::string_view text, std::string_view rulesText);

} // namespace norvale
