// The calls the translate jobs and passes make to the outside-service clients.
#include "backend/engines/EngineClientCalls.h"

#include "backend/engines/OfficialServiceClient.h"

namespace norvale {

// Forwards each engine's outside call to the matching client, with no error handling here, so
// whatever a client throws passes on to the caller. For the two model senders the callback chooses
// the transport: a set onDelta streams, an empty one makes a blocking request. The two endpoint
// helpers at the end are free functions with the same signature, which lets the engine jobs hand
// either one to configuredEndpoint as a plain function pointer.
ModelAnswer sendChatCompletion(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                               const std::string& key, const std::optional<std::string>& endpoint,
                               const std::string& label, const TextPieceCallback& onDelta,
                               const TextPieceCallback& onReasoning) {
    if (onDelta)
        return runtime.streamChatCompletion(call, key, endpoint, label, onDelta, onReasoning);
    // An onReasoning given without onDelta is dropped here; the caller then finds any reasoning
    // only in the returned ModelAnswer.
    return runtime.requestChatCompletion(call, key, endpoint, label);
}

ModelAnswer sendClaudeMessage(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                              const std::string& key, const std::string& endpoint, const TextPieceCallback& onDelta,
                              const TextPieceCallback& onReasoning) {
    if (onDelta)
        return runtime.streamClaudeMessage(call, key, endpoint, onDelta, onReasoning);
    return runtime.requestClaudeMessage(call, key, endpoint);
}

std::string sendDeepLTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                 const TranslationPromptContext& context, const std::string& key) {
    return runtime.requestDeepLTranslation(text, context, key);
}

std::string sendYoudaoTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                  const TranslationPromptContext& context, const YoudaoCredentials& credentials) {
    return runtime.requestYoudaoTranslation(text, context, credentials.appKey, credentials.appSecret);
}

std::string sendOfficialTranslation(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                    const TranslationPromptContext& context, const BackendRequest& request,
                                    const std::optional<std::string>& endpoint, const TextPieceCallback& onDelta) {
    // The same stream call serves both cases, so unlike the model senders there is no blocking
    // branch and onDelta may reach the client empty.
    return runtime.streamOfficialTranslation(text, context, request, endpoint, onDelta);
}

std::optional<std::string> officialGoogleEndpoint() {
    return officialGoogleTranslationURL();
}

TranslationEngineResponse officialDictionaryLookup(const SiliconFlowTranslationRuntime& runtime,
                                                   const std::string& term, const BackendRequest& request) {
    return lookUpDictionaryWithOfficialDeepSeek(term, request, runtime);
}

std::optional<std::string> chatCompletionsEndpoint(const std::string& baseURL) {
    // An empty result means that no URL could be made; the caller has to turn that into its own
    // error.
    return SiliconFlowTranslationRuntime::chatCompletionsURL(baseURL);
}

std::optional<std::string> claudeMessagesEndpoint(const std::string& baseURL) {
    return SiliconFlowTranslationRuntime::claudeMessagesURL(baseURL);
}

} // namespace norvale
