// The realtime program's client of the shared local llama-server: getting a healthy server for a
// model tier (adopted, or started under the start-up lock both programs share), translating screen
// text into Simplified Chinese with it, and cleaning what the model answers.
//
// The engine keeps only the port, tier and readiness of the server it uses, never the server
// process: a server it starts keeps running after the engine stops, the tier changes or the program
// quits. Every operation is safe to call from any thread; preparations of a server run one at a
// time, and the chunks and retries of one translation run strictly one after another. Operations
// that take a std::stop_token end with CancellationError once it is asked to stop.
#pragma once

#include "realtime/engines/PromptEchoGuards.h"
#include "realtime/services/RealtimeRecords.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace norvale {

struct TranslationContext;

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

    // Receives provisional translations of the whole text so far, the empty string when what was
    // shown must be cleared, and the final translation last. The engine waits for each call.
    using PartialHandler = std::function<void(const std::string& text)>;

    struct Options {
        // How long a started server may take to answer its health probe before it is stopped.
        std::chrono::milliseconds startupLimit{25000};
        PromptEchoGuards guards = standardPromptEchoGuards();
        // The clock that spaces out provisional translations (tests give their own).
        std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    };

    EmbeddedLLMTranslationEngine();
    explicit EmbeddedLLMTranslationEngine(Options options);

    // --- Server of a tier ---

    // The tier's port: the first of its port variables that holds a port (trimmed, 1024...65535),
    // else 32548 (basic) or 32549 (advanced).
    static int serverPort(TranslationModelTier tier);

    // Returns once a healthy server of `tier` is bound to the engine: the one in use (one probe),
    // else one already answering on the tier's port, else one started under the tier's start-up
    // lock. Blocks on the lock while another process starts that server, and up to the start-up
    // limit for a server it started. Throws EmbeddedLLMError (unavailable, serverExited, timedOut),
    // std::filesystem::filesystem_error when the run folder cannot be made, or CancellationError;
    // the engine is then empty.
    void prepareServer(TranslationModelTier tier, std::stop_token cancellation = {});

    // The first runtime folder (holding an executable bin/llama-server) of the search: the
    // NORVALE_NATIVE_TRANSLATOR_DIR folder, the application-support runtime, "NativeRuntime" and
    // "_up_/NativeRuntime" in the resource folder and in "Resources" beside the executable's folder,
    // then the home folder's Dev and Documents runtimes. Throws EmbeddedLLMError unavailable.
    static std::filesystem::path locateRuntimeDirectory();

    // The tier's model file: the first set model variable when a file exists there, the usable
    // preferred file in the application-support models folder, the preferred file in the runtime's
    // models folder, the first GGUF file there (name order) with the tier's size hint and "Q4_K_M"
    // in its name, and for the basic tier any GGUF file there. Throws EmbeddedLLMError unavailable.
    static std::filesystem::path locateModelFile(const std::filesystem::path& runtimeDirectory,
                                                 TranslationModelTier tier);

    // Proves that `modelFile` loads: starts a private llama-server for it on a random port in
    // 24000...42000 (its output drained into the debug log), waits up to `healthLimit` for its health
    // and sends one short chat request that must come back with text. The server is ended on every
    // path; no shared server, lock or pid file is touched. Blocks for the whole check. Throws
    // EmbeddedLLMError (unavailable, serverExited, timedOut, invalidResponse), HttpError (transport),
    // JsonDecodingError (a reply of another shape) or CancellationError.
    static void validateModel(const std::filesystem::path& modelFile, std::stop_token cancellation = {},
                              std::chrono::milliseconds healthLimit = std::chrono::seconds(45));

    // Binds the engine to the healthy server on `port`. Starts and owns nothing.
    void adoptSharedServer(int port, TranslationModelTier tier);

    // Starts the tier's server on `port` (the caller holds the start-up lock), writes its pid file,
    // waits for its health and binds the engine to it. A server that exits or stays unhealthy is
    // stopped (its pid file stays). Throws as prepareServer.
    void launchSharedServer(TranslationModelTier tier, int port, std::stop_token cancellation = {});

    // Forgets the server in use when it serves another tier; the old server keeps running.
    void switchModelTier(TranslationModelTier tier);

    // Forgets the server in use; never stops a server or touches the run files.
    void stop();

    std::optional<int> port() const;
    bool serverIsReady() const;
    std::optional<TranslationModelTier> activeModelTier() const;
    // Chat requests sent so far; each took the next number as its id.
    int requestCounter() const;

    // --- Translation ---

    // Each trimmed, non-empty text (once) mapped to its translation, after preparing the tier's
    // server; an empty map without preparing anything when no text is left. Any failure ends the
    // whole call. `context` is handed on but no request uses it.
    std::map<std::string, std::string> translateTexts(const std::vector<std::string>& texts, TranslationModelTier tier,
                                                      const TranslationContext* context,
                                                      std::stop_token cancellation = {});

    // The translation of `text`, chunk by chunk, with provisional output through `onPartial` (the
    // finished chunks joined with the current chunk's provisional text). Call prepareServer first.
    std::string translateStreaming(const std::string& text, const TranslationContext* context,
                                   const PartialHandler& onPartial, std::stop_token cancellation = {});

    // One chunk with its retries: once with a reminder after a prompt leak, once with the short
    // prompt after an untranslated answer (only while provisional output is shown), and piece by
    // piece at a lower limit after a context or output overflow. Throws "server port missing"
    // without a prepared server.
    std::string translateChunk(const std::string& text, const TranslationContext* context, int limit,
                               const PartialHandler& onPartial, std::stop_token cancellation = {});

    // One chat request for `text` on `port`: streamed when `onPartial` is given (provisional output
    // throttled to one call per 0.15 s), else plain. Returns the cleaned answer, possibly empty.
    // `leakRetry` > 0 adds the reminder to the prompt; `shortPrompt` uses the plain short prompt.
    // Throws EmbeddedLLMError (invalidResponse, contextExceeded, outputTruncated, promptLeak),
    // LocalTranslationStream::StreamError, HttpError, JsonDecodingError or CancellationError.
    std::string sendChatRequest(const std::string& text, int leakRetry, int port, bool shortPrompt,
                                const PartialHandler& onPartial, std::stop_token cancellation = {});

    // The error of a failed HTTP status: contextExceeded when the body is the server's
    // "exceed_context_size_error" object, else invalidResponse "status=<status> body=<body>".
    static EmbeddedLLMError httpFailureError(long status, std::string_view body);

    // The "max_tokens" of a request for a text of `characters` user-perceived characters.
    static int maxTokens(std::size_t characters);

    // --- Text rules ---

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

private:
    struct ServerBinding {
        std::optional<int> port;
        bool serverIsReady = false;
        std::optional<TranslationModelTier> activeModelTier;
    };

    std::string translateChunkAttempt(const std::string& text, const PartialHandler& onPartial,
                                      const std::stop_token& cancellation);
    std::string translateChunkList(const std::vector<TranslationChunk>& chunks, const TranslationContext* context,
                                   int limit, const PartialHandler& onPartial, const std::stop_token& cancellation);

    Options options_;
    mutable std::mutex stateMutex_; // guards binding_ and requestCounter_
    ServerBinding binding_;
    int requestCounter_ = 0;
    std::mutex preparationMutex_; // one preparation at a time
};

} // namespace norvale
