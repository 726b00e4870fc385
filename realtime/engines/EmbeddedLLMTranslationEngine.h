// The realtime program's client of the shared local llama-server: translation of screen text into
// Simplified Chinese with the local model, and the clean-up of what the model answers.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace norvale {

class EmbeddedLLMTranslationEngine {
public:
    // The engine's failures. what() is the English description that callers log.
    class EmbeddedLLMError : public std::runtime_error {
    public:
        enum class Kind {
            unavailable,
            invalidResponse,
            serverExited,
            timedOut,
            contextExceeded,
            outputTruncated,
            promptLeak
        };

        static EmbeddedLLMError unavailable(std::string detail) { return {Kind::unavailable, std::move(detail)}; }
        static EmbeddedLLMError invalidResponse(std::string detail) {
            return {Kind::invalidResponse, std::move(detail)};
        }
        static EmbeddedLLMError serverExited() { return {Kind::serverExited, {}}; }
        static EmbeddedLLMError timedOut() { return {Kind::timedOut, {}}; }
        static EmbeddedLLMError contextExceeded() { return {Kind::contextExceeded, {}}; }
        static EmbeddedLLMError outputTruncated() { return {Kind::outputTruncated, {}}; }
        static EmbeddedLLMError promptLeak() { return {Kind::promptLeak, {}}; }

        Kind kind() const { return kind_; }
        // The text of unavailable and invalidResponse; empty for the other kinds.
        const std::string& detail() const { return detail_; }

    private:
        EmbeddedLLMError(Kind kind, std::string detail);
        Kind kind_;
        std::string detail_;
    };

    // A model answer without reasoning blocks, a leading label ("Translation:", "译文：", ...) and
    // enclosing quotes, then repaired by repairChineseOutput. Pure; never fails.
    static std::string cleanOutput(std::string_view text);

    // Known phrase slips rewritten, Western punctuation after Han characters made full-width, every
    // run of white space made one space and the space between two Han characters removed; trimmed.
    // Pure; never fails.
    static std::string repairChineseOutput(std::string_view text);
};

} // namespace norvale
