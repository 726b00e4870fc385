// One local model tier ("local-basic" or "local-advanced") and how its shared llama-server is found,
// started and reused.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/local/LocalChatProtocol.h"
#include "backend/local/LocalRuntimeError.h"
#include "backend/prompting/LocalChatMessage.h"
#include "backend/prompting/TranslationChunk.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace norvale {

struct TranslationPromptContext;
struct ChunkDeltaLevel;

struct LocalBasicTranslationRuntime {
    using LocalRuntimeError = norvale::LocalRuntimeError;
    using ChatMessage = LocalChatMessage;
    using ChatRequest = LocalChatRequest;
    using ChatResponse = LocalChatResponse;
    using TranslationChunk = norvale::TranslationChunk;

    // The answer to polish with rewrite level "rewrite": the small local models cannot rewrite.
    static constexpr const char* rewriteRefusal = "重写需要更强模型，请切换 DeepSeek V4 或其他在线大模型服务。";
    // Chunks of a text are at most this many user-perceived characters.
    static constexpr int chunkLimit = 700;

    // Receives one status text or one piece of a streamed translation; what it throws ends the call.
    using StreamCallback = std::function<void(const std::string& text)>;
    // The shortest time a retry status stays on screen before the retried text replaces it.
    static constexpr std::chrono::milliseconds retryStatusFloor{1500};

    // How long a launch waits for the new server to answer its health probe.
    static constexpr std::chrono::milliseconds defaultStartupLimit{45000};

    std::string engineID;
    std::string engineName;
    std::string preferredModelFileName;
    std::string modelSizeHint;
    std::vector<std::string> modelEnvironmentKeys;
    std::string portEnvironmentKey;
    std::optional<std::string> fallbackPortEnvironmentKey;
    int defaultPort = 0;

    static LocalBasicTranslationRuntime basic();
    static LocalBasicTranslationRuntime advanced();

    // The port variable, then the fallback variable (read afresh, trimmed, 1024...65535), else
    // defaultPort. Never fails.
    int resolvedPort() const;

    // The tier's model file: a model variable, the application-support models folder, the root's
    // models folder, then a scan of that folder. Throws LocalRuntimeError unavailable.
    std::filesystem::path locateModelFile(const std::filesystem::path& runtimeRoot) const;

    // Writes the tier's pid file; failures are ignored.
    void writePIDFile(pid_t pid) const;

    // Starts the tier's server on `port` and blocks until it is healthy or `startupLimit` passed.
    // The server keeps running afterwards. Throws LocalRuntimeError unavailable, serverExited or
    // timedOut.
    void launchServer(int port, std::chrono::milliseconds startupLimit = defaultStartupLimit) const;

    // Under the tier's cross-process start-up lock: probes the port again and launches the server
    // unless it is healthy. Returns `port`. Blocks without limit while another process holds the
    // lock. Throws what launchServer throws, LocalRuntimeError unavailable for lock failures, and
    // std::filesystem's error when the run folder cannot be created.
    int ensureServerRunning(int port, std::chrono::milliseconds startupLimit = defaultStartupLimit) const;

    // The port of a running server for this tier: probed, and started under the lock when down.
    // Throws what ensureServerRunning throws.
    int runningServerPort() const;

    // Translates or polishes `text` into an engine result; every failure becomes an unavailable result
    // carrying its description. Polish with rewrite level "rewrite" is refused without any server.
    // Blocks for the server start-up and every chat request. Never throws.
    TranslationEngineResponse translate(std::string_view text, const TranslationPromptContext& context) const;

    // The joined translation of every chunk, keyword replacements not applied. Throws.
    std::string translateText(std::string_view text, const TranslationPromptContext& context) const;

    // One chunk; when the answer is cut off or overflows the context, the chunk is split again at a
    // lower limit (180 below 360, else half) and its pieces translated one by one.
    std::string translateChunk(std::string_view chunk, int port, const TranslationPromptContext& context,
                               int limit) const;

    // One chunk with one retry (stricter prompt) after a prompt leak or a wrong-language answer.
    std::string translateChunkOnce(int port, std::string_view chunk, const TranslationPromptContext& context) const;

    // One chat request for the chunk; returns the parsed translation once it passed the output check.
    std::string requestCompletion(int port, std::string_view chunk, const TranslationPromptContext& context,
                                  bool retry) const;

    // As translate, streaming: the status texts go to `onStatus` (retry texts included), the
    // readable pieces of the translation to `sendDelta`, both on the calling thread. Polish with
    // rewrite level "rewrite" is refused without either. Never throws.
    TranslationEngineResponse streamTranslate(std::string_view text, const TranslationPromptContext& context,
                                              const StreamCallback& onStatus, const StreamCallback& sendDelta) const;

    // As translateText with streamed requests. Reports "正在生成" (a shortcut answer or one chunk) or
    // "正在分段翻译" / "正在分段润色" once through `onStatus` after the server answers, a retry text
    // through `onRetryStatus` before a chunk is asked again, and every newly readable piece, the
    // separators between chunks included, through `sendDelta`. Either status callback may be empty.
    // Blocks for the server start-up, every request and the retry floor. Throws the flow's errors and
    // whatever a callback throws.
    std::string streamTranslateText(std::string_view text, const TranslationPromptContext& context,
                                    const StreamCallback& onStatus, const StreamCallback& onRetryStatus,
                                    const StreamCallback& sendDelta) const;

    // One chunk streamed through `level`, retried once after a leak or a wrong-language answer (the
    // retried text held back until the retry status has shown for retryStatusFloor) and split again
    // at a lower limit when the answer is cut off or overflows the context.
    std::string streamChunk(std::string_view chunk, int port, const TranslationPromptContext& context, int limit,
                            const StreamCallback& onRetryStatus, ChunkDeltaLevel& level) const;

    // One streamed chat request; each new piece of the partial parse goes through `level`, or into
    // `retryBuffer` when `buffered`. Returns the final parse once it passed the output check. Throws
    // promptLeak as soon as a partial parse leaks, the transport's error, the decoder's error for a
    // payload that is not a stream chunk, outputTruncated, makeServerHTTPError for a non-2xx answer.
    std::string streamCompletion(int port, std::string_view chunk, const TranslationPromptContext& context, bool retry,
                                 bool buffered, std::string& retryBuffer, ChunkDeltaLevel& level) const;

    // The senses of a single English word: the learner request, then the two fallback requests when it
    // gave fewer than two; the longer list wins. Throws invalidResponse "not a dictionary term" (no server
    // is started) or "empty parsed dictionary output", and the start-up errors.
    std::vector<DictionaryEntry> lookUpDictionaryEntries(std::string_view sourceText) const;

    // The learner request (520 tokens) parsed into entries; throws when it gives none.
    std::vector<DictionaryEntry> requestLearnerDictionary(int port, const std::string& term) const;

    // Chinese meanings (140 tokens), then English definitions (240 tokens) paired with them.
    std::vector<DictionaryEntry> requestDictionaryFallbacks(int port, const std::string& term) const;

    // One dictionary request with the system prompt and the term as the user message; the raw answer.
    std::string sendDictionaryRequest(int port, const std::string& term, std::string_view systemPrompt,
                                      std::int64_t maxTokens) const;

    // The lookup as an engine result (kind "dictionary"); failures become unavailable results. Never throws.
    TranslationEngineResponse dictionaryResponse(std::string_view sourceText) const;

    // As dictionaryResponse, after reporting "正在查词" through `onStatus` (when given).
    TranslationEngineResponse
    streamDictionaryResponse(std::string_view sourceText,
                             const std::function<void(const std::string& status)>& onStatus) const;
};

// The separator between two translated pieces: no space between two Han characters, else `joiner`.
std::string effectiveChunkJoiner(std::string_view previous, std::string_view next, std::string_view joiner);

// A chunk split again after its answer was cut off or overflowed the context.
struct HalvedChunk {
    int limit = 0; // 180 below 360, else half the previous limit
    std::vector<TranslationChunk> pieces;
};

// The chunk split again at the lowered limit when `failure` is outputTruncated or contextExceeded
// and that gives at least two pieces; else nullopt, and the failure stands.
std::optional<HalvedChunk> halvedChunk(const LocalRuntimeError& failure, std::string_view chunk, int limit);

// The first runtime folder candidate with an executable bin/llama-server. Throws LocalRuntimeError
// unavailable "NativeRuntime/bin/llama-server not found".
std::filesystem::path locateNativeRuntimeRoot();

// The shared run folder, created when needed. Throws std::filesystem's error.
std::filesystem::path nativeRuntimeRunDirectory();

} // namespace norvale
