// The one error type of the online engines; its description is the Chinese sentence the user reads.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace norvale {

class EngineRuntimeError : public std::exception {
public:
    enum class Kind {
        officialError,
        officialServer,
        server,
        providerServer,
        youdaoHTTP,
        youdaoError,
        invalidResponse,
        missingAPIKey,
        missingDeepLAPIKey,
        missingOpenAPIKey,
        missingClaudeAPIKey,
        missingOpenRouterAPIKey,
        missingYoudaoCredentials,
        officialRateLimited,
        invalidURL,
    };

    // `message` is the official service's error text; it is not shown.
    static EngineRuntimeError officialError(std::string message);
    static EngineRuntimeError officialServer(int statusCode, std::string body);
    static EngineRuntimeError server(int statusCode, std::string body);
    static EngineRuntimeError providerServer(std::string provider, int statusCode, std::string body);
    static EngineRuntimeError youdaoHTTP(int statusCode);
    static EngineRuntimeError youdaoError(std::string errorCode);
    // `message` is a short English reason such as "empty response".
    static EngineRuntimeError invalidResponse(std::string message);
    static EngineRuntimeError missingAPIKey() { return EngineRuntimeError(Kind::missingAPIKey); }
    static EngineRuntimeError missingDeepLAPIKey() { return EngineRuntimeError(Kind::missingDeepLAPIKey); }
    static EngineRuntimeError missingOpenAPIKey() { return EngineRuntimeError(Kind::missingOpenAPIKey); }
    static EngineRuntimeError missingClaudeAPIKey() { return EngineRuntimeError(Kind::missingClaudeAPIKey); }
    static EngineRuntimeError missingOpenRouterAPIKey() { return EngineRuntimeError(Kind::missingOpenRouterAPIKey); }
    static EngineRuntimeError missingYoudaoCredentials() { return EngineRuntimeError(Kind::missingYoudaoCredentials); }
    static EngineRuntimeError officialRateLimited() { return EngineRuntimeError(Kind::officialRateLimited); }
    static EngineRuntimeError invalidURL() { return EngineRuntimeError(Kind::invalidURL); }

    // The text of an error answer's body as the server cases carry it: the body itself when it is
    // UTF-8, else "<binary>".
    static std::string bodyText(std::string_view bytes);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; } // officialError, invalidResponse
    const std::string& provider() const { return provider_; }
    int statusCode() const { return statusCode_; }
    const std::string& body() const { return body_; }
    const std::string& errorCode() const { return errorCode_; }

    // The user's sentence; server bodies are cut to their first 180 user-perceived characters.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit EngineRuntimeError(Kind kind);

    Kind kind_;
    std::string message_;
    std::string provider_;
    int statusCode_ = 0;
    std::string body_;
    std::string errorCode_;
    std::string description_;
};

// The text shown for a failed request to the official translation service: its own sentence for an
// HTTP 413 answer, else the error's description.
std::string officialErrorMessage(const std::exception& error);

} // namespace norvale
