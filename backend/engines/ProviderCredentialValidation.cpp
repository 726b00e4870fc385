// The credential check of one outside service.
#include "backend/engines/ProviderCredentialValidation.h"

#include "backend/engines/CredentialLookup.h"
#include "backend/engines/ProviderPresets.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

constexpr const char* validMessage = "Key 可用。";
constexpr const char* invalidAddressMessage = "API 地址无效。";
constexpr const char* missingModelMessage = "请输入模型 ID。";

// Builds the smallest useful model call: a one-word question at temperature zero. The caller
// chooses the thinking setting, because makeChatRequest treats "unset" and "false" differently for
// some labels.
ModelCall checkCall(const std::string& model, std::optional<bool> enableThinking) {
    ModelCall call;
    call.model.id = "credential-check";
    call.model.name = "凭据检查";
    call.model.model = model;
    call.model.temperature = 0.0;
    call.model.enableThinking = enableThinking;
    // Becomes the idle time-out of the HTTP request, in seconds.
    call.model.timeout = 20;
    call.system = "Reply with OK only.";
    call.user = "OK";
    // Yields a value even for a blank reply, so parsing itself cannot fail the check.
    call.parseFinal = [](const std::string& raw) -> std::optional<std::string> { return trimWhitespace(raw); };
    call.parsePartial = call.parseFinal;
    return call;
}

// A context for translating "hello" from English to simplified Chinese. DeepL's request reads just
// the resolved target language, Youdao's also the source language; the remaining fields complete
// the context.
TranslationPromptContext checkContext() {
    TranslationPromptContext context;
    context.mode = "input";
    context.sourceLanguage = "en";
    context.detectedSourceLanguage = "unknown";
    context.targetLanguage = "zh-Hans";
    context.resolvedTargetLanguage = "zh-Hans";
    context.firstLanguage = "zh-Hans";
    context.secondLanguage = "en";
    context.sceneName = "凭据检查";
    context.scenePrompt = "准确翻译。";
    context.operation = "translate";
    context.rewriteLevel = "light";
    return context;
}

// Success means that the request did not throw; its answer is discarded. A wrong key, an unknown
// model and a network failure thus all come back as false with the error's own description. An
// empty chat or Claude answer passes, while the DeepL and Youdao calls throw on one.
CredentialCheckOutcome runCheck(const std::function<void()>& request) {
    try {
        request();
        return {true, validMessage};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

} // namespace

// Tries the credential with a real blocking request. Missing input is reported before anything is
// sent, in the order key, address, model, so the first message names the first thing to fill in.
CredentialCheckOutcome validateProviderCredential(const BackendRequest& request,
                                                  const SiliconFlowTranslationRuntime& runtime) {
    // A missing id becomes an empty string, matches no branch and reaches the "unsupported" answer
    // at the end.
    std::string provider = trimWhitespace(request.providerId.value_or(""));
    auto base = trimmedNonEmpty(request.baseUrl);
    auto model = trimmedNonEmpty(request.modelId);

    if (provider == "siliconflow") {
        auto key = resolveSiliconFlowAPIKey(request);
        if (!key)
            return {false, "请输入 SiliconFlow API Key。"};
        auto call = checkCall(model.value_or("deepseek-ai/DeepSeek-V4-Flash"), std::nullopt);
        // The absent endpoint makes the runtime use its own baseURL, so a base address in the
        // request has no effect for this provider. The lambda may capture by reference because
        // runCheck calls it before returning.
        return runCheck([&] { runtime.requestChatCompletion(call, *key, std::nullopt, "SiliconFlow"); });
    }
    if (provider == "deepl") {
        auto key = resolveDeepLAPIKey(request);
        if (!key)
            return {false, "请输入 DeepL API Key。"};
        return runCheck([&] { runtime.requestDeepLTranslation("hello", checkContext(), *key); });
    }
    // Both providers speak the chat completions protocol and differ in key, default address,
    // messages and the model rule below.
    if (provider == "openapi" || provider == "openrouter") {
        bool openRouter = provider == "openrouter";
        auto key = openRouter ? resolveOpenRouterAPIKey(request) : resolveOpenAIAPIKey(request);
        if (!key)
            return {false, openRouter ? "请输入 OpenRouter API Key。" : "请输入 API Key。"};
        auto endpoint = SiliconFlowTranslationRuntime::chatCompletionsURL(
            base.value_or(openRouter ? openRouterDefaultBaseURL : openAIDefaultBaseURL));
        if (!endpoint)
            return {false, invalidAddressMessage};
        // OpenRouter has no default model here, whereas the other provider falls back to one in
        // the next step.
        if (openRouter && !model)
            return {false, missingModelMessage};
        // For OpenRouter false leaves the reasoning field out, as makeChatRequest sets it just for
        // true. For the other provider the option stays unset, so no explicit thinking value is
        // chosen for a service that may not know the field.
        auto call = checkCall(model.value_or("gpt-4o-mini"), openRouter ? std::optional<bool>(false) : std::nullopt);
        return runCheck([&] {
            // The label does more than name the provider in errors: "OpenRouter" also selects the
            // reasoning branch in makeChatRequest.
            runtime.requestChatCompletion(call, *key, endpoint, openRouter ? "OpenRouter" : "OpenAI API 兼容");
        });
    }
    if (provider == "claude") {
        auto key = resolveClaudeAPIKey(request);
        if (!key)
            return {false, "请输入 Claude API Key。"};
        auto endpoint = SiliconFlowTranslationRuntime::claudeMessagesURL(base.value_or(claudeDefaultBaseURL));
        if (!endpoint)
            return {false, invalidAddressMessage};
        if (!model)
            return {false, missingModelMessage};
        // With false no thinking block is requested, which keeps the check short.
        auto call = checkCall(*model, false);
        return runCheck([&] { runtime.requestClaudeMessage(call, *key, *endpoint); });
    }
    if (provider == "youdao") {
        // Youdao needs an app key and a secret together, so they are resolved as one value and a
        // single message covers both.
        auto credentials = resolveYoudaoCredentials(request);
        if (!credentials)
            return {false, "请输入有道应用 ID 和应用密钥。"};
        return runCheck([&] {
            runtime.requestYoudaoTranslation("hello", checkContext(), credentials->appKey, credentials->appSecret);
        });
    }
    return {false, "暂不支持检查这个翻译服务。"};
}

} // namespace norvale
