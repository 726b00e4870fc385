// Keyword, glossary, punctuation and script rules over finished translations.
#include "realtime/engines/LocalPostProcessing.h"

#include "common/text/Regex.h"
#include "common/text/TextReplacement.h"
#include "common/text/TextUtilities.h"

#include <array>
#include <utility>
#include <vector>

namespace norvale {
namespace {

// A line must equal one of these names in full, so "Trim" or "uppercase now" is no instruction. A
// new name also needs its own branch in applyBareInstruction, whose last return lower-cases the
// text for whatever name was not tested before it.
constexpr std::string_view bareInstructions[] = {"trim", "collapse_spaces", "chinese_punctuation", "uppercase",
                                                 "lowercase"};
// The trailing space is part of the keyword: "prefixed" does not match, and cutting off the
// keyword's size leaves exactly the argument.
constexpr std::string_view prefixInstruction = "prefix ";
constexpr std::string_view suffixInstruction = "suffix ";
constexpr std::string_view replaceInstruction = "replace ";
constexpr std::string_view replaceSeparator = "=>";

const Regex& whiteSpaceRun() {
    static const Regex pattern(R"(\s+)");
    return pattern;
}

// The pieces of `text` between the separators, empty pieces included.
std::vector<std::string_view> splitAtEvery(std::string_view text, std::string_view separator) {
    // The pieces are views into `text` and must not outlive it. The separator must not be empty,
    // because the search would then find the same position forever.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // The remainder is added even when empty, so "a=>" gives two pieces and a text without a
    // separator gives one. Two pieces therefore mean exactly one separator.
    parts.push_back(text.substr(start));
    return parts;
}

bool isBareInstruction(std::string_view line) {
    for (std::string_view name : bareInstructions) {
        if (line == name)
            return true;
    }
    return false;
}

std::string applyBareInstruction(std::string_view name, std::string_view text) {
    if (name == "trim")
        return trimWhitespace(text);
    if (name == "collapse_spaces")
        return whiteSpaceRun().replaceAll(text, " ");
    if (name == "chinese_punctuation")
        return normalizeChinesePunctuation(text);
    if (name == "uppercase")
        return uppercased(text);
    return lowercased(text);
}

// Replaces every occurrence of each pair's trimmed source by its trimmed target, skipping pairs with a
// blank side, so that keyword and glossary rules never delete text.
template <class Entries> std::string replaceTerms(std::string text, const Entries& entries, CaseMatching matching) {
    // Each pair works on the result of the pairs before it: with A to B followed by B to C, an "A"
    // in the text ends as "C".
    for (const auto& entry : entries) {
        const std::string source = trimWhitespace(entry.source);
        const std::string target = trimWhitespace(entry.target);
        if (!source.empty() && !target.empty())
            text = replacingEquivalentOccurrences(text, source, target, matching);
    }
    return text;
}

} // namespace

std::string applyPostProcessing(std::string_view text, const std::optional<TranslationContext>& context) {
    if (!context)
        return std::string(text);
    const PostProcessingConfiguration& settings = context->postProcessing;
    std::string result(text);
    if (settings.keywordReplacementEnabled) {
        result = replaceTerms(std::move(result), settings.replacements, CaseMatching::exact);
        result = replaceTerms(std::move(result), context->scene.glossary, CaseMatching::ignoringCase);
    }
    // This runs before the script, so an ASCII "!" added by a "suffix !" line stays ASCII unless
    // the script itself asks for chinese_punctuation afterwards.
    if (settings.grammarCheckEnabled)
        result = normalizeChinesePunctuation(result);
    if (settings.scriptEnabled)
        result = applyPostProcessingScript(settings.scriptSource, result);
    return trimWhitespace(result);
}

std::string normalizeChinesePunctuation(std::string_view text) {
    // The order of the steps matters. "Hello , world ! ok" first loses the spaces before its
    // marks, giving "Hello, world! ok", and the conversions then make it "Hello，world！ok". The
    // last step serves marks that were full-width from the start. Conversions look at the mark
    // alone, so "10:30" becomes "10：30".
    static const std::array<std::pair<Regex, std::string_view>, 10> steps{{
        {Regex(R"(\s+)"), " "},
        {Regex(R"(\s+([，。！？；：、,.!?;:]))"), "$1"},
        {Regex(R"(([（【《「『])\s+)"), "$1"},
        {Regex(R"(\s+([）】》」』]))"), "$1"},
        {Regex(R"(,\s*)"), "，"},
        {Regex(R"(;\s*)"), "；"},
        {Regex(R"(:\s*)"), "："},
        {Regex(R"(!\s*)"), "！"},
        {Regex(R"(\?\s*)"), "？"},
        {Regex(R"(([。！？；])\s+)"), "$1"},
    }};
    std::string result(text);
    for (const auto& [pattern, replacement] : steps)
        result = pattern.replaceAll(result, replacement);
    return result;
}

std::string sanitizePostProcessingScript(std::string_view script) {
    // The letters after the backticks are taken as a language name, so in "```text", a line feed,
    // "trim", a line feed and "```" just "trim" remains.
    static const Regex openingFence(R"(^```[a-zA-Z]*\s*)");
    static const Regex closingFence(R"(\s*```$)");
    // The tags go first, so that a fence directly inside them stands at the very start and end,
    // where the anchored patterns look for it.
    std::string text = replacingOccurrences(replacingOccurrences(script, "<NV_SCRIPT>", ""), "</NV_SCRIPT>", "");
    text = closingFence.replaceAll(openingFence.replaceAll(text, ""), "");

    std::string kept;
    for (const std::string& rawLine : nonEmptyLines(text)) {
        const std::string line = trimWhitespace(rawLine);
        // Prose, misspelt instructions and leftover fence lines are dropped silently; one bad line
        // does not stop the rest of the script.
        if (line.empty() || !(line.starts_with('#') || isValidPostProcessingRule(line)))
            continue;
        if (!kept.empty())
            kept += '\n';
        kept += line;
    }
    return trimWhitespace(kept);
}

bool isValidPostProcessingRule(std::string_view line) {
    if (isBareInstruction(line))
        return true;
    // Both keywords are seven bytes long, so one size serves for either; a change to the length of
    // one would make this cut wrong for the other.
    if (line.starts_with(prefixInstruction) || line.starts_with(suffixInstruction))
        return !trimWhitespace(line.substr(prefixInstruction.size())).empty();
    if (line.starts_with(replaceInstruction)) {
        const std::vector<std::string_view> sides =
            splitAtEvery(line.substr(replaceInstruction.size()), replaceSeparator);
        // "replace a => b => c" has three sides and is refused, as is "replace a =>" with its
        // blank target.
        return sides.size() == 2 && !trimWhitespace(sides[0]).empty() && !trimWhitespace(sides[1]).empty();
    }
    return false;
}

std::string applyPostProcessingScript(std::string_view script, std::string_view text) {
    std::string current(text);
    // With the text "hi", the lines "uppercase" and "suffix  ok" (two spaces) give "HI ok"; in the
    // opposite order they give "HI OK".
    for (const std::string& rawLine : nonEmptyLines(sanitizePostProcessingScript(script))) {
        const std::string line = trimWhitespace(rawLine);
        // Comment lines survive the sanitizing and have to be skipped here.
        if (line.empty() || line.starts_with('#'))
            continue;
        if (isBareInstruction(line))
            current = applyBareInstruction(line, current);
        else if (line.starts_with(prefixInstruction))
            current = line.substr(prefixInstruction.size()) + current;
        else if (line.starts_with(suffixInstruction))
            current += line.substr(suffixInstruction.size());
        else if (line.starts_with(replaceInstruction))
            current = applyReplaceRule(line, current);
    }
    return current;
}

std::string applyReplaceRule(std::string_view line, std::string_view text) {
    if (!line.starts_with(replaceInstruction))
        return std::string(text);
    const std::vector<std::string_view> sides = splitAtEvery(line.substr(replaceInstruction.size()), replaceSeparator);
    if (sides.size() != 2)
        return std::string(text);
    const std::string source = trimWhitespace(sides[0]);
    if (source.empty())
        return std::string(text);
    // An empty target deletes the source text. Only a direct caller can get this, since the
    // sanitizer removes such lines from scripts.
    return replacingEquivalentOccurrences(text, source, trimWhitespace(sides[1]));
}

} // namespace norvale
