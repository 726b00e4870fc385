// The calls the translate jobs and passes make to the outside-service clients, gathered in one place.
#pragma once

#include "backend/engines/CredentialLookup.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <optional>
#include <string>

namespace norvale {

// A chat-completions call to `endpoint`, else to the runtime's SiliconFlow endpoint: blocking when
// `onDelta` is empty, else streamed with its pieces handed to the callbacks.
ModelAnswer sendChatCompletion(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                               const std::string& key, const std::optional<std::string>& endpoint,
                               const std::string& label, const TextPieceCallback& onDelta = {},
                               const TextPieceCallback& onReasoning = {});

// An Anthropic-style messages call, blocking or streamed as sendChatCompletion.
ModelAnswer sendClaudeMessage(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                              const std::string& key, const std::string& endpoint,
                              const TextPieceCallback& onDelta = {}, const TextPieceCallback& onReasoning = {});

std::string sendDeepLTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                 const TranslationPromptContext& context, const std::string& key);

std::string sendYoudaoTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                  const TranslationPromptContext& context, const YoudaoCredentials& credentials);

// The official service's translation, from `endpoint` or else its main endpoint, its pieces handed
// to `onDelta` when given; the whole text when the stream has ended.
std::string sendOfficialTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                    const TranslationPromptContext& context, const BackendRequest& request,
                                    const std::optional<std::string>& endpoint, const TextPieceCallback& onDelta = {});

// The official Google-backed endpoint; none when no address is configured.
std::optional<std::string> officialGoogleEndpoint();

// The official dictionary lookup of a term, as one engine result; never throws.
TranslationEngineResponse officialDictionaryLookup(const SiliconFlowTranslationRuntime& runtime,
                                                   const std::string& term, const BackendRequest& request);

// The chat-completions and messages endpoints of a configured base URL; none when no URL can be made.
std::optional<std::string> chatCompletionsEndpoint(const std::string& baseURL);
std::optional<std::string> claudeMessagesEndpoint(const std::string& baseURL);

} // namespace norvale
