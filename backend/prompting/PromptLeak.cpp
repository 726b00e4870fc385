// The prompt-leak test of model answers.
#include "backend/prompting/PromptLeak.h"

#include "common/text/TextUtilities.h"

#include <algorithm>
#include <string>

namespace norvale {

namespace {

// Matched against the lower-cased answer.
constexpr std::string_view leakedInstructions[] = {
    "return only the chinese translation",
    "output only the chinese translation",
    "translate the source text directly",
};
// Tested only at the start of the lower-cased answer, so "translation:" in the middle of a text
// does not match through this list.
constexpr std::string_view leakedPrefaces[] = {
    "here is the english translation",
    "the english translation is",
    "english translation:",
    "translation:",
};
// Found anywhere in the answer. Entries must be in lower case, as an entry with a capital could
// not match the lower-cased text.
constexpr std::string_view leakedProtocolTerms[] = {
    "/no_think",
    "<think",
    "</think",
    "nv_text",
    "tool_call",
    "googleapis",
    "translate.googleapis",
    "apikey",
    "input json",
    "response_format",
    "sourcelanguage",
    "targetlanguage",
    "\"translations\"",
};
// Matched against the answer as written.
constexpr std::string_view leakedChineseInstructions[] = {
    "翻译成自然的简体中文", "翻译成简体中文", "翻译为简体中文", "翻译成中文",   "只输出译文",   "输入 JSON",
    "输出格式必须",         "工具调用",       "此翻译符合",     "自然简体中文", "英文翻译如下", "翻译如下",
};
// Matched anywhere in the text, with the opening quote in both its curly and straight forms.
constexpr std::string_view firstPersonPlanning[] = {"我需要", "需要将", "需要把", "我会", "将“", "将\"", "把“", "把\""};

// Plain substring search. A needle must not be empty, because an empty one is found in every text.
bool containsAny(std::string_view text, const auto& needles) {
    return std::any_of(std::begin(needles), std::end(needles),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// substr stops at the end of the text, so an answer shorter than the prefix compares unequal
// instead of reading past it.
bool startsWithAny(std::string_view text, const auto& prefixes) {
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; });
}

} // namespace

// Trimming first lets a preface match after leading blanks: " Translation: 你好" becomes
// "translation: 你好" and returns true. The Chinese lists use the unlowered copy, since "输入 JSON"
// keeps its capitals.
bool containsPromptLeak(std::string_view output) {
    std::string trimmed = trimWhitespace(output);
    std::string lowered = lowercased(trimmed);
    return containsAny(lowered, leakedInstructions) || startsWithAny(lowered, leakedPrefaces) ||
           containsAny(lowered, leakedProtocolTerms) || containsAny(trimmed, leakedChineseInstructions) ||
           containsAny(trimmed, firstPersonPlanning);
}

} // namespace norvale
