// The calls the translate jobs and passes make to the outside-service clients.
#include "backend/engines/EngineClientCalls.h"

#include "backend/engines/EngineResultShapes.h"

namespace norvale {

namespace {

[[noreturn]] void clientNotBuilt(const std::string& service) {
    throw EngineRuntimeError::invalidResponse(service + " client not built");
}

} // namespace

ModelAnswer sendChatCompletion(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                               const std::string& key, const std::optional<std::string>& endpoint,
                               const std::string& label) {
    return runtime.requestChatCompletion(call, key, endpoint, label);
}

ModelAnswer sendClaudeMessage(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call,
                              const std::string& key, const std::string& endpoint) {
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

std::string sendOfficialTranslation(const SiliconFlowTranslationRuntime&, const std::string&,
                                    const TranslationPromptContext&, const BackendRequest&,
                                    const std::optional<std::string>&) {
    clientNotBuilt("official translation");
}

std::optional<std::string> officialGoogleEndpoint() {
    return std::nullopt;
}

TranslationEngineResponse officialDictionaryLookup(const std::string&, const BackendRequest&) {
    return failureResult(
        "official-deepseek-v4", "DeepSeek V4",
        EngineRuntimeError::invalidResponse("official dictionary client not built").errorDescription());
}

std::optional<std::string> chatCompletionsEndpoint(const std::string& baseURL) {
    return SiliconFlowTranslationRuntime::chatCompletionsURL(baseURL);
}

std::optional<std::string> claudeMessagesEndpoint(const std::string& baseURL) {
    return SiliconFlowTranslationRuntime::claudeMessagesURL(baseURL);
}

} // namespace norvale
