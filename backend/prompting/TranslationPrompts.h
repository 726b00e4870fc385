// The model protocol every language-model engine shares: the input JSON object, the per-language prompt
// lines, the polish system prompt, and the local engines' system prompt and message list.
//
// A model receives a system prompt, optional few-shot pairs and one user message "Input JSON:\n" + a compact
// JSON object, and answers {"translations":[{"id":0,"text":"...","sourceLanguage":"..."}]}.
// Every function here is pure and never fails. A retry attempt of 1 or more adds the prompt's retry line.
#pragma once

#include "backend/prompting/LocalChatMessage.h"
#include "common/JsonRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct TranslationPromptContext;

// The provider's extra system instruction, fenced and ranked below the fixed protocol; the empty text when
// the instruction is absent or blank. No final line feed.
std::string providerGuidanceBlock(const std::optional<std::string>& providerInstruction);

// The system prompt of polish, for online and local engines alike (local engines pass no instruction).
std::string polishSystemPrompt(const TranslationPromptContext& context, int retryAttempt,
                               const std::optional<std::string>& providerInstruction);

// One sentence on what the answer's text must look like in the target language (a generic sentence for
// codes without their own).
std::string targetLanguageRequirement(std::string_view code);

// "Examples: ..." of short interface phrases into the target language, or the empty text.
std::string shortUIExampleLine(std::string_view code);

// The task object the model reads: operation, level, input kind, target and source languages, mode,
// glossary, the text as segment 0 and, when `includeScene`, the scene (online engines only).
Json makeInputJSONObject(std::string_view text, const TranslationPromptContext& context, bool includeScene);

// The user message of every model call: "Input JSON:\n" + the object as compact JSON (slashes not escaped),
// or "Input JSON:\n{}" when it cannot be written.
std::string inputJSONUserMessage(const Json& inputObject);

// The local engines' system prompt: the polish prompt for polish, else a translation prompt without scene,
// examples line or provider guidance.
std::string localTranslationSystemPrompt(std::string_view text, const TranslationPromptContext& context,
                                         int retryAttempt);

// system prompt, each few-shot pair as user + assistant, then "Input JSON:\n" + the compact object handed
// in (built without scene), or "Input JSON:\n{}" when it cannot be written.
std::vector<LocalChatMessage> makeLocalChatMessages(std::string_view text, const TranslationPromptContext& context,
                                                    int retryAttempt, const Json& inputObject);

} // namespace norvale
