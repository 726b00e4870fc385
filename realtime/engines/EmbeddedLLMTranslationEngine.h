// The realtime program's client of the shared local llama-server: translation of screen text into
// Simplified Chinese with the local model, and the clean-up of what the model answers.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

    // One piece of a text that is translated by its own request. `text` is trimmed (after
    // translation: its translation); `joinerAfter` is what separated it from the next piece in the
    // source: "\n\n", "\n", " " or "" (always "" for the last piece).
    struct TranslationChunk {
        std::string text;
        std::string joinerAfter;

        bool operator==(const TranslationChunk&) const = default;
    };

    // Longest chunk, in user-perceived characters, that one request translates.
    static constexpr int chunkLimit = 520;

    // The text (CR LF made LF, trimmed) cut into chunks of at most `limit` user-perceived characters
    // at the best break of each window; no chunk for a blank text. Pure.
    static std::vector<TranslationChunk> splitIntoChunks(std::string_view text, int limit);

    // How many user-perceived characters the next chunk of `text` (longer than `limit`) takes: the
    // last blank line, else line break, else sentence end, else white space between the smallest cut
    // and `limit`, else `limit`. Pure.
    static std::size_t chunkCutPosition(std::string_view text, int limit);

    // The separator between a cut-off `piece` and the `rest`, judged from the three characters on
    // either side of the cut. Pure.
    static std::string chunkJoiner(std::string_view piece, std::string_view rest);

    // The chunks' texts joined with the joiners that followed them (a space is left out between two
    // CJK characters); empty chunks are skipped and keep the pending joiner. Pure.
    static std::string joinChunks(const std::vector<TranslationChunk>& chunks);

    // A model answer without reasoning blocks, a leading label ("Translation:", "译文：", ...) and
    // enclosing quotes, then repaired by repairChineseOutput. Pure; never fails.
    static std::string cleanOutput(std::string_view text);

    // Known phrase slips rewritten, Western punctuation after Han characters made full-width, every
    // run of white space made one space and the space between two Han characters removed; trimmed.
    // Pure; never fails.
    static std::string repairChineseOutput(std::string_view text);
};

} // namespace norvale
