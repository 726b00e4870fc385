// The model calls the online language-model engines send: translation or polish, the post-processing
// pass, the reasoning review and the dictionary lookup; and the official service's instruction text.
// Every builder is pure and never fails.
#pragma once

#include "backend/prompting/ModelCall.h"

#include <string>
#include <string_view>

namespace norvale {

struct TranslationPromptContext;

// The learner-dictionary system prompt, shared by every engine that looks a word up (no final line feed).
extern const std::string_view learnerDictionarySystemPrompt;

// "Dictionary lookup term:\n" + term + the request for broad common senses.
std::string dictionaryLookupUserMessage(std::string_view term);

// The translation call, or the polish call when the context's operation is polish. A retry attempt of 1
// or more adds the retry line. Parsers: parseSingleTranslation, with the plain fallback only when final.
ModelCall makeTranslationModelCall(const ModelPreset& preset, std::string_view text,
                                   const TranslationPromptContext& context, int retryAttempt);

// The pass that polishes a finished translation.
ModelCall makePostProcessModelCall(const ModelPreset& preset, std::string_view text, std::string_view translation,
                                   const TranslationPromptContext& context);

// The reasoning model's review of a candidate translation.
ModelCall makeReasoningReviewModelCall(const ModelPreset& preset, std::string_view text, std::string_view candidate,
                                       const TranslationPromptContext& context);

// A learner-dictionary lookup of one term; the raw answer is read by the dictionary mode afterwards, so
// nothing partial is shown while it streams.
ModelCall makeDictionaryLookupModelCall(const ModelPreset& preset, std::string_view term);

// The scene prompt the official translation service receives instead of a prompt: the polish
// instruction (with the writing context) or the scene prompt, then glossary rules and the extra
// instruction, joined by blank lines.
std::string makeOfficialInstructionText(const TranslationPromptContext& context);

} // namespace norvale
