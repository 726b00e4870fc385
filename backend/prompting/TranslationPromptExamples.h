// Few-shot examples added to a translation prompt for the inputs a model most often gets wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale {

struct TranslationPromptContext;

// One worked pair: the example's user message and the answer expected for it.
struct TranslationPromptExample {
    std::string user;
    std::string assistant;

    bool operator==(const TranslationPromptExample&) const = default;
};

// The word that, with a platform or programming cue beside it, names a programming language rather than
// the ordinary adjective (lower case, as matched).
inline constexpr std::string_view promptExampleTriggerWord = "swift";

// (source sentence, its translation) of the instruction-like example for a target code, or nullopt for
// targets without one. The source is Chinese for "en" and English otherwise.
std::optional<std::pair<std::string, std::string>> instructionLikeExampleSentence(std::string_view targetCode);

// No examples for polish; one instruction-like example for instruction-like text when the target has one;
// one example of the programming-language sense of the trigger word for Simplified Chinese; else none.
std::vector<TranslationPromptExample> makePromptExamples(std::string_view text,
                                                         const TranslationPromptContext& context);

} // namespace norvale
