// The calls the translate jobs and passes make to the outside-service clients.
#include "backend/engines/EngineClientCalls.h"

#include "backend/engines/EngineResultShapes.h"

namespace norvale {

namespace {

[[noreturn]] void clientNotBuilt(const std::string& service) {
    throw EngineRuntimeError::invalidResponse(service + " client not built");
}

} // namespace

ModelAnswer sendChatCompletion(const SiliconFlowTranslationRuntime&, const ModelCall&, const std::string&,
                               const std::optional<std::string>&, const std::string& label) {
    clientNotBuilt(label);
}

ModelAnswer sendClaudeMessage(const SiliconFlowTranslationRuntime&, const ModelCall&, const std::string&,
                              const std::string&) {
    clientNotBuilt("Claude API 兼容");
}

std::string sendDeepLTranslation(const SiliconFlowTranslationRuntime&, const std::string&,
                                 const TranslationPromptContext&, const std::string&) {
    clientNotBuilt("DeepL");
}

std::string sendYoudaoTranslation(const SiliconFlowTranslationRuntime&, const std::string&,
                                  const TranslationPromptContext&, const YoudaoCredentials&) {
    clientNotBuilt("Youdao");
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

std::optional<std::string> chatCompletionsEndpoint(const std::string&) {
    return std::nullopt;
}
std::optional<std::string> claudeMessagesEndpoint(const std::string&) {
    return std::nullopt;
}

} // namespace norvale
