// Descriptions of the online engines' errors.
#include "backend/engines/EngineRuntimeError.h"

#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

// Bodies of error answers are shown at most this many user-perceived characters long.
constexpr std::size_t shownBodyLength = 180;

// Shortens the text for the sentence only. The factories keep the whole body in body_, so a caller
// that needs the rest can still read it through body().
std::string shownBody(const std::string& body) {
    return graphemePrefix(body, shownBodyLength);
}

} // namespace

// Gives each kind without a payload its whole sentence. For the other kinds description_ stays
// empty here, and the factory that called this constructor must fill it before returning, because
// what() hands out description_ directly.
EngineRuntimeError::EngineRuntimeError(Kind kind) : kind_(kind) {
    switch (kind) {
    case Kind::missingAPIKey:
        description_ = "未配置 SiliconFlow API Key。请设置环境变量 SILICONFLOW_API_KEY，或写入本机配置文件。";
        break;
    case Kind::missingDeepLAPIKey:
        description_ = "未配置 DeepL API Key。";
        break;
    case Kind::missingOpenAPIKey:
        description_ = "未配置 OpenAI API 兼容服务的 API Key。";
        break;
    case Kind::missingClaudeAPIKey:
        description_ = "未配置 Claude API Key。";
        break;
    case Kind::missingOpenRouterAPIKey:
        description_ = "未配置 OpenRouter API Key。";
        break;
    case Kind::missingYoudaoCredentials:
        description_ = "未配置有道应用 ID 或应用密钥。请设置 YOUDAO_APP_KEY 和 YOUDAO_APP_SECRET，或写入本机配置文件。";
        break;
    case Kind::officialRateLimited:
        description_ = "使用较频繁，额度会自动恢复，请稍后再试。";
        break;
    case Kind::invalidURL:
        description_ = "SiliconFlow API 地址无效。";
        break;
    default:
        // Because of this branch a compiler won't point out a new kind that lacks a case. Such a
        // kind needs either a sentence above or a factory that sets one, else its user text is
        // empty.
        break; // the cases with payloads are described by their factories
    }
}

EngineRuntimeError EngineRuntimeError::officialError(std::string message) {
    EngineRuntimeError error(Kind::officialError);
    error.message_ = std::move(message);
    error.description_ = "官方在线翻译暂不可用，请稍后再试。";
    return error;
}

EngineRuntimeError EngineRuntimeError::officialServer(int statusCode, std::string body) {
    EngineRuntimeError error(Kind::officialServer);
    error.statusCode_ = statusCode;
    error.body_ = std::move(body);
    // Unlike server(), only the status goes into the sentence; the body is kept for callers of
    // body().
    error.description_ = "官方在线翻译暂不可用：HTTP " + std::to_string(statusCode);
    return error;
}

EngineRuntimeError EngineRuntimeError::server(int statusCode, std::string body) {
    EngineRuntimeError error(Kind::server);
    error.statusCode_ = statusCode;
    error.body_ = std::move(body);
    // Reads error.body_ because the parameter was moved from two lines earlier and no longer holds
    // the text.
    error.description_ = "SiliconFlow 返回异常：HTTP " + std::to_string(statusCode) + " " + shownBody(error.body_);
    return error;
}

EngineRuntimeError EngineRuntimeError::providerServer(std::string provider, int statusCode, std::string body) {
    EngineRuntimeError error(Kind::providerServer);
    error.provider_ = std::move(provider);
    error.statusCode_ = statusCode;
    error.body_ = std::move(body);
    error.description_ =
        error.provider_ + " 返回异常：HTTP " + std::to_string(statusCode) + " " + shownBody(error.body_);
    return error;
}

EngineRuntimeError EngineRuntimeError::youdaoHTTP(int statusCode) {
    EngineRuntimeError error(Kind::youdaoHTTP);
    error.statusCode_ = statusCode;
    error.description_ = "有道翻译返回异常：HTTP " + std::to_string(statusCode);
    return error;
}

EngineRuntimeError EngineRuntimeError::youdaoError(std::string errorCode) {
    EngineRuntimeError error(Kind::youdaoError);
    error.errorCode_ = std::move(errorCode);
    // The code is text, so the match is exact: "411" gives the rate-limit sentence, while "108"
    // ends up as "错误码 108" in the general one.
    error.description_ =
        error.errorCode_ == "411" ? "有道请求频率受限，请稍后重试。" : "有道翻译返回异常：错误码 " + error.errorCode_;
    return error;
}

EngineRuntimeError EngineRuntimeError::invalidResponse(std::string message) {
    EngineRuntimeError error(Kind::invalidResponse);
    error.message_ = std::move(message);
    error.description_ = "翻译响应格式异常：" + error.message_;
    return error;
}

std::string officialErrorMessage(const std::exception& error) {
    // The pointer form of dynamic_cast yields nullptr for another exception type instead of
    // throwing, so transport failures and the like fall through to what() below.
    if (const auto* engineError = dynamic_cast<const EngineRuntimeError*>(&error))
        if (engineError->kind() == EngineRuntimeError::Kind::officialServer && engineError->statusCode() == 413)
            return "单次最多翻译 5,000 字符，请缩短后重试。";
    return error.what();
}

std::string EngineRuntimeError::bodyText(std::string_view bytes) {
    // The check covers the body as a whole: one malformed byte replaces all of it with the
    // placeholder.
    return isValidUTF8(bytes) ? std::string(bytes) : std::string("<binary>");
}

} // namespace norvale
