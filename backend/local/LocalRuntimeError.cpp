// The local engines' error texts and the reading of llama-server's error bodies.
#include "backend/local/LocalRuntimeError.h"

#include "common/text/TextUtilities.h"

#include <charconv>
#include <cmath>

namespace norvale {

// Builds errors whose what() is the Chinese text for users, while kind() and detail() serve the
// code that handles them, and converts failed server answers into such errors. The constructor is
// private, so errors are made through the static factories. makeServerHTTPError first lets
// parseContextExceededError look for the context-size error, whose counts are read by
// jsonIntegerValue, and wraps any other body as invalidResponse.
LocalRuntimeError::LocalRuntimeError(Kind kind, const std::string& description, std::string detail)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

LocalRuntimeError LocalRuntimeError::unavailable(const std::string& message) {
    // The message is passed twice: with the prefix for what(), and bare for detail(), so callers
    // can compare it without the Chinese text.
    return LocalRuntimeError(Kind::unavailable, "本地模型不可用：" + message, message);
}

LocalRuntimeError LocalRuntimeError::invalidResponse(const std::string& detail) {
    return LocalRuntimeError(Kind::invalidResponse, "本地模型响应异常：" + detail, detail);
}

LocalRuntimeError LocalRuntimeError::contextExceeded(std::optional<std::int64_t> promptTokens,
                                                     std::optional<std::int64_t> context) {
    LocalRuntimeError error(Kind::contextExceeded, "文本超过本地模型可处理长度，请缩短文本或分段翻译。");
    // The constructor takes no counts, so they are set afterwards; either may be absent, and the
    // user text mentions neither.
    error.promptTokens_ = promptTokens;
    error.context_ = context;
    return error;
}

LocalRuntimeError LocalRuntimeError::serverExited() {
    return LocalRuntimeError(Kind::serverExited, "本地模型服务已退出。");
}

LocalRuntimeError LocalRuntimeError::timedOut() {
    return LocalRuntimeError(Kind::timedOut, "本地模型启动超时。");
}

LocalRuntimeError LocalRuntimeError::outputTruncated() {
    return LocalRuntimeError(Kind::outputTruncated, "本地模型输出被截断，请缩短文本或切换在线翻译。");
}

LocalRuntimeError LocalRuntimeError::promptLeak() {
    return LocalRuntimeError(Kind::promptLeak, "本地模型输出了翻译任务说明，请重试或切换在线翻译。");
}

LocalRuntimeError LocalRuntimeError::targetLanguageMismatch() {
    return LocalRuntimeError(Kind::targetLanguageMismatch, "翻译失败。");
}

LocalRuntimeError makeServerHTTPError(long statusCode, std::string_view body) {
    // The body alone decides this case; the status code is used only for the message below, such
    // as "HTTP 500 busy".
    if (auto counts = parseContextExceededError(body))
        return LocalRuntimeError::contextExceeded(counts->first, counts->second);
    std::string bodyText = isValidUTF8(body) ? std::string(body) : std::string("<binary>");
    return LocalRuntimeError::invalidResponse("HTTP " + std::to_string(statusCode) + " " + bodyText);
}

std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>
parseContextExceededError(std::string_view body) {
    // With exceptions off, malformed JSON gives a discarded value that is not an object, so the
    // next check covers it as well.
    Json json = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    auto error = json.find("error");
    if (error == json.end() || !error->is_object())
        return std::nullopt;
    auto type = error->find("type");
    // The is_string test must come before get, which throws for a value of another type.
    if (type == error->end() || !type->is_string() || type->get<std::string>() != "exceed_context_size_error")
        return std::nullopt;
    // A missing or unreadable count does not spoil the result: a body with only "n_ctx": 4096
    // gives (nullopt, 4096).
    auto integerAt = [&](const char* key) -> std::optional<std::int64_t> {
        auto found = error->find(key);
        return found == error->end() ? std::nullopt : jsonIntegerValue(*found);
    };
    return std::pair{integerAt("n_prompt_tokens"), integerAt("n_ctx")};
}

std::optional<std::int64_t> jsonIntegerValue(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto unsignedValue = value.get<std::uint64_t>();
            // Larger unsigned values have no signed 64-bit counterpart and would change their
            // value in the cast.
            if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX))
                return std::nullopt;
            return static_cast<std::int64_t>(unsignedValue);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Truncation turns 4096.9 into 4096 and -1.5 into -1. The range is checked before the
        // cast, which is undefined for a double outside it.
        const double number = std::trunc(value.get<double>());
        // -2^63 is representable; 2^63 is the first value past the range.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        std::string text = trimWhitespace(value.get<std::string>());
        std::string_view digits = text;
        // from_chars does not accept a leading "+", so one is removed here: " +42 " is trimmed and
        // read as 42.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        // from_chars reads an optional "-" itself; a second sign does not parse.
        if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+'))
            return std::nullopt;
        std::int64_t parsed = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // Requiring the end of the text refuses "12px", and the error code refuses numbers beyond
        // 64 bits.
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return parsed;
    }
    return std::nullopt;
}

} // namespace norvale
