// The realtime program's client of the user's own OpenAI-compatible chat-completions service:
// translating short texts into Simplified Chinese with the scene, glossary and knowledge of a
// translation context, and revising a finished translation by the user's post-processing prompt.
//
// The engine keeps no state between calls: every setting comes with the call. Its operations are
// safe to call from several threads at once; the requests of one translateTexts call run one after
// another. Each request blocks the calling thread for up to 18 s without a byte moving and 24 s in
// all; a std::stop_token that is asked to stop ends the call with CancellationError, also while a
// request is under way.
#pragma once

#include "realtime/services/AIProviderSettings.h"
#include "realtime/services/TranslationContext.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

class ExternalAITranslationEngine {
public:
    // The engine's own failures; what() is the text the translation service logs.
    class ExternalAIError : public std::runtime_error {
    public:
        enum class Kind { invalidConfiguration, server, invalidResponse };

        // what() is the message itself.
        static ExternalAIError invalidConfiguration(std::string message);
        // "供应商返回异常：HTTP <status> <preview of the body, at most 120 characters>".
        static ExternalAIError server(long statusCode, std::string body);
        // "供应商返回格式异常：<detail>".
        static ExternalAIError invalidResponse(std::string detail);

        Kind kind() const { return kind_; }
        long statusCode() const { return statusCode_; } // server only
        // The configuration message, the server's body or the response detail.
        const std::string& payload() const { return payload_; }

    private:
        ExternalAIError(Kind kind, std::string description, long statusCode, std::string payload);
        Kind kind_;
        long statusCode_;
        std::string payload_;
    };

    static constexpr double requestTimeoutSeconds = 18;
    static constexpr double resourceTimeoutSeconds = 24;

    // Each trimmed, non-empty text (once) mapped to the provider's translation; an empty map without
    // any check or request when no text is left. The configuration is checked before the first
    // request. Throws ExternalAIError, HttpError (transport), JsonDecodingError (a reply of another
    // shape) or CancellationError; the first failure ends the call and nothing is returned.
    std::map<std::string, std::string> translateTexts(const std::vector<std::string>& texts,
                                                      const AIProviderConfiguration& configuration,
                                                      const std::optional<std::string>& apiKey,
                                                      const TranslationContext* context,
                                                      std::stop_token cancellation = {}) const;

    // The provider's revision of `translation` by the context's post-processing prompt. The trimmed
    // translation comes back without a request when it is empty or the prompt is not active.
    // Throws as translateTexts.
    std::string postProcess(const std::string& translation, const AIProviderConfiguration& configuration,
                            const std::optional<std::string>& apiKey, const TranslationContext& context,
                            std::stop_token cancellation = {}) const;

    // The chat-completions address of the configuration's base address: the base itself when its
    // path (without leading and trailing "/") ends in "chat/completions", else the base with
    // "chat/completions" appended to its path. nullopt without a base address, or for one that is
    // not http or https.
    static std::optional<std::string> endpointURL(const AIProviderConfiguration& configuration);

    // The system message of a translation: the fixed instructions, then with a context the scene,
    // its rules, the glossary and the user's knowledge.
    static std::string systemPrompt(const TranslationContext* context);

    // The system message of a revision: the fixed instructions with the trimmed AI prompt, then the
    // scene, its rules, the glossary with notes and the user's knowledge.
    static std::string revisePrompt(const TranslationContext& context);

    // A translation answer without an enclosing code fence and the text tags, trimmed; empty when it
    // is the source text itself. Pure.
    static std::string cleanOutput(std::string_view answer, std::string_view source);

    // A revision answer without an enclosing code fence, the translation tags, a leading label and
    // enclosing quotes. Pure.
    static std::string cleanRevisedOutput(std::string_view answer);

private:
    std::string sendTranslationRequest(const std::string& text, const std::string& model,
                                       const std::optional<std::string>& apiKey, const TranslationContext* context,
                                       const std::string& endpoint, const std::stop_token& cancellation) const;
    std::string sendPostProcessRequest(const std::string& translation, const std::string& model,
                                       const std::optional<std::string>& apiKey, const TranslationContext& context,
                                       const std::string& endpoint, const std::stop_token& cancellation) const;
};

} // namespace norvale
