// The user's glossary, read from the keyword replacement rules, and the answers that need no model.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct TranslationPromptContext;

// Source term → target term; an empty target means "keep the source term unchanged".
using TranslationGlossary = std::map<std::string, std::string>;

// Reads one rule per line ("source => target", "->", full-width "＝" or "="; the first of these a line holds
// is its separator). Lines without a separator or with an empty source are skipped; a later rule for the
// same source wins. Never fails.
TranslationGlossary glossaryEntries(std::string_view keywordReplacements);

// A translation known without asking a model: the glossary's target for a text that is exactly one of its
// source terms (the term itself when the target is empty); with no glossary and English as the target, a
// handful of fixed interface phrases. Nothing for polish, blank text, or anything else.
std::optional<std::string> exactMatchTranslation(std::string_view text, const TranslationPromptContext& context);

} // namespace norvale
