// Glossary parsing and the exact-match shortcut.
#include "backend/prompting/TranslationGlossary.h"

#include "backend/prompting/KeywordReplacementRules.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "common/text/TextUtilities.h"

#include <utility>
#include <vector>

namespace norvale {

namespace {

// Builds a lookup table from the user's replacement rules and answers texts that match an entry as
// a whole. The table is rebuilt on each lookup, and the fixed phrases here are consulted only when
// it comes out empty.
constexpr std::pair<std::string_view, std::string_view> builtInEnglish[] = {
    {"保存", "Save"},
    {"取消", "Cancel"},
    {"稍后再试", "Try again later"},
    {"重试失败的分片", "Retry failed chunks"},
    {"自动检测源语言", "Auto-detect source language"},
    {"登录时启动", "Launch at login"},
};

} // namespace

TranslationGlossary glossaryEntries(std::string_view keywordReplacements) {
    TranslationGlossary glossary;
    // The rule is taken by non-const reference so that its strings can be moved into the map.
    for (KeywordReplacementRule& rule : parseKeywordReplacementRules(keywordReplacements))
        glossary.insert_or_assign(std::move(rule.source), std::move(rule.target));
    return glossary;
}

std::optional<std::string> exactMatchTranslation(std::string_view text, const TranslationPromptContext& context) {
    if (context.isPolish())
        return std::nullopt;
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    TranslationGlossary glossary = glossaryEntries(context.keywordReplacements);
    if (!glossary.empty()) {
        auto found = glossary.find(trimmed);
        // A miss ends the lookup: with the single rule "Foo => Bar", "保存" gets no answer even when
        // the target is English.
        if (found == glossary.end())
            return std::nullopt;
        return found->second.empty() ? trimmed : found->second;
    }
    // Uses the resolved language because targetLanguage may still hold the automatic marker.
    if (context.resolvedTargetLanguage != "en")
        return std::nullopt;
    for (const auto& [source, english] : builtInEnglish) {
        if (source == trimmed)
            return std::string(english);
    }
    return std::nullopt;
}

} // namespace norvale
