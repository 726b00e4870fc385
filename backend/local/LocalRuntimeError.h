// The local model engines' error, with the Simplified Chinese texts users see, and the conversion of
// a failed llama-server answer into one.
#pragma once

#include <common/JsonRecord.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace norvale {

class LocalRuntimeError : public std::runtime_error {
public:
    // Declaration order is part of the protocol: callers tell failures apart by kind alone.
    enum class Kind {
        unavailable,
        invalidResponse,
        contextExceeded,
        serverExited,
        timedOut,
        outputTruncated,
        promptLeak,
        targetLanguageMismatch,
    };

    static LocalRuntimeError unavailable(const std::string& message);
    static LocalRuntimeError invalidResponse(const std::string& detail);
    static LocalRuntimeError contextExceeded(std::optional<std::int64_t> promptTokens,
                                             std::optional<std::int64_t> context);
    static LocalRuntimeError serverExited();
    static LocalRuntimeError timedOut();
    static LocalRuntimeError outputTruncated();
    static LocalRuntimeError promptLeak();
    static LocalRuntimeError targetLanguageMismatch();

    Kind kind() const { return kind_; }
    // The text payload of unavailable and invalidResponse; empty for the other kinds.
    const std::string& detail() const { return detail_; }
    // The counts the server reported with a context-size error; absent for the other kinds.
    std::optional<std::int64_t> promptTokens() const { return promptTokens_; }
    std::optional<std::int64_t> context() const { return context_; }

private:
    LocalRuntimeError(Kind kind, const std::string& description, std::string detail = {});
    Kind kind_;
    std::string detail_;
    std::optional<std::int64_t> promptTokens_;
    std::optional<std::int64_t> context_;
};

// The error for a non-2xx answer of llama-server: contextExceeded for its context-size error,
// otherwise invalidResponse "HTTP <status> <body>" ("<binary>" for a body that is not UTF-8).
LocalRuntimeError makeServerHTTPError(long statusCode, std::string_view body);

// The (prompt tokens, context) pair of llama-server's "exceed_context_size_error" body; nullopt for
// any other body, including one that is not JSON. Never fails.
std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>
parseContextExceededError(std::string_view body);

// An integer read leniently from a decoded JSON value: an integral number, a finite number truncated
// toward zero, or a trimmed decimal string, each within the signed 64-bit range. Never fails.
std::optional<std::int64_t> jsonIntegerValue(const Json& value);

} // namespace norvale
