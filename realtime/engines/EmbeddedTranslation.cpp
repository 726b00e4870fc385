// The embedded engine's translation operations: texts cut into chunks, each chunk with its leak,
// repair and overflow retries, and the provisional output of a text of several chunks.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "realtime/services/DebugLogger.h"

#include <exception>
#include <set>

namespace norvale {
namespace {

// The limit for the pieces of a chunk that overflowed the model's context or output.
int resplitLimit(int limit) {
    // The limit halves per overflow but does not drop below 160: 640 gives 320, then 160, and 160
    // gives 160 again. Because the value repeats at the floor, the recursion in translateChunk
    // cannot rely on this limit to stop it; it stops when a split yields fewer than two pieces.
    return limit < 320 ? 160 : limit / 2;
}

// Rethrows the stored error to learn its type, since an exception_ptr cannot be inspected
// directly. An error of another type counts as no overflow, so translateChunk passes it on without
// a split.
bool isOverflow(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EmbeddedLLMTranslationEngine::EmbeddedLLMError& engineError) {
        using Kind = EmbeddedLLMTranslationEngine::EmbeddedLLMError::Kind;
        return engineError.kind() == Kind::contextExceeded || engineError.kind() == Kind::outputTruncated;
    } catch (...) {
        return false;
    }
}

} // namespace

std::map<std::string, std::string> EmbeddedLLMTranslationEngine::translateTexts(const std::vector<std::string>& texts,
                                                                                TranslationModelTier tier,
                                                                                const TranslationContext* context,
                                                                                std::stop_token cancellation) {
    // Trimmed texts in the order they first appear. The set only detects repeats, so " Hi" and
    // "Hi" lead to one translation.
    std::vector<std::string> sources;
    std::set<std::string> seen;
    for (const std::string& text : texts) {
        std::string trimmed = trimWhitespace(text);
        // The set takes its own copy of the text, which is why moving the string into the list
        // afterwards leaves the duplicate check intact.
        if (!trimmed.empty() && seen.insert(trimmed).second)
            sources.push_back(std::move(trimmed));
    }
    std::map<std::string, std::string> translations;
    // Returns before prepareServer, so a call with nothing to translate does not touch the server.
    if (sources.empty())
        return translations;

    prepareServer(tier, cancellation);
    for (const std::string& source : sources) {
        throwIfCancelled(cancellation);
        // The key is the trimmed source, so a caller must look results up by trimmed text. The
        // null handler switches off provisional output, and with it the check for untranslated
        // answers in translateChunkAttempt.
        translations[source] =
            translateChunkList(splitIntoChunks(source, chunkLimit), context, chunkLimit, nullptr, cancellation);
    }
    return translations;
}

// Does not call prepareServer: the port must be known by the time an attempt starts, otherwise
// translateChunkAttempt throws the unavailable error.
std::string EmbeddedLLMTranslationEngine::translateStreaming(const std::string& text, const TranslationContext* context,
                                                             const PartialHandler& onPartial,
                                                             std::stop_token cancellation) {
    const std::vector<TranslationChunk> chunks = splitIntoChunks(text, chunkLimit);
    if (chunks.empty())
        return "";
    return translateChunkList(chunks, context, chunkLimit, onPartial, cancellation);
}

std::string EmbeddedLLMTranslationEngine::translateChunkList(const std::vector<TranslationChunk>& chunks,
                                                             const TranslationContext* context, int limit,
                                                             const PartialHandler& onPartial,
                                                             const std::stop_token& cancellation) {
    // Each translation is stored with the joiner of its source chunk, so joinChunks can restore
    // the separators that stood between the source chunks.
    std::vector<TranslationChunk> finished;
    for (const TranslationChunk& chunk : chunks) {
        // The caller sees the whole text so far: the finished chunks, then this one's provisional text.
        PartialHandler forwarder;
        // The lambda captures locals by reference and is meant for the translateChunk call of this
        // iteration only. Without a handler the forwarder stays empty, which later code tests to
        // see whether output is provisional.
        if (onPartial)
            forwarder = [&](const std::string& provisional) {
                std::vector<TranslationChunk> shown = finished;
                // The provisional text is last and has no joiner yet. An empty provisional text
                // therefore withdraws only the current chunk, while the finished ones stay
                // visible.
                shown.push_back({provisional, ""});
                onPartial(joinChunks(shown));
            };
        std::string translation = translateChunk(chunk.text, context, limit, forwarder, cancellation);
        finished.push_back({std::move(translation), chunk.joinerAfter});
    }
    return joinChunks(finished);
}

std::string EmbeddedLLMTranslationEngine::translateChunk(const std::string& text, const TranslationContext* context,
                                                         int limit, const PartialHandler& onPartial,
                                                         std::stop_token cancellation) {
    // The error is kept and handled after the catch block, so the recovery below, which may
    // recurse, runs outside any active handler.
    std::exception_ptr failure;
    try {
        return translateChunkAttempt(text, onPartial, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation takes precedence over the failure, and is checked before the handler is called
    // again or more requests are made.
    throwIfCancelled(cancellation);
    // Withdraws what the failed attempt had shown, before the pieces are translated from the start
    // or the error leaves.
    if (onPartial)
        onPartial("");
    if (isOverflow(failure)) {
        const int sublimit = resplitLimit(limit);
        const std::vector<TranslationChunk> pieces = splitIntoChunks(text, sublimit);
        // One piece would mean sending much the same request again, so the original error is
        // thrown instead; this also ends the recursion. With two or more, translateChunkList gets
        // the smaller limit, and a piece that overflows again is split by the next one. Its
        // forwarder nests in ours, so the caller still sees the whole text.
        if (pieces.size() >= 2)
            return translateChunkList(pieces, context, sublimit, onPartial, cancellation);
    }
    std::rethrow_exception(failure);
}

std::string EmbeddedLLMTranslationEngine::translateChunkAttempt(const std::string& text,
                                                                const PartialHandler& onPartial,
                                                                const std::stop_token& cancellation) {
    // Read once, so that the leak retry and the repair request go to the same port as the first
    // request.
    const std::optional<int> serverPort = port();
    if (!serverPort)
        throw EmbeddedLLMError::unavailable("server port missing");

    // Shared by the ordinary and the repair request of this attempt: a leak in either one restarts
    // the loop once, and the next leak ends it.
    bool leakRetryUsed = false;
    while (true) {
        try {
            std::string translation =
                sendChatRequest(text, leakRetryUsed ? 1 : 0, *serverPort, false, onPartial, cancellation);
            // Without provisional output an untranslated answer is the caller's to judge.
            if (!onPartial || (translation != text && containsHanCharacter(translation)))
                return translation;
            onPartial("");
            throwIfCancelled(cancellation);
            if (DebugLogger& logger = DebugLogger::shared(); logger.enabled())
                logger.log("[embedded-llm] realtime_repair reason=untranslated chars=" +
                           std::to_string(graphemeCount(text)));
            // The repair answer is returned without a second check, so there is no repeated
            // repair. A prompt leak here still lands in the catch below and may use the one leak
            // retry.
            return sendChatRequest(text, 0, *serverPort, true, onPartial, cancellation);
        } catch (const EmbeddedLLMError& error) {
            // Other kinds go up to translateChunk, which decides whether the chunk can be split.
            if (error.kind() != EmbeddedLLMError::Kind::promptLeak)
                throw;
            // Clears the leaked text from the display in both cases, before the retry and before
            // the error is thrown on.
            if (onPartial)
                onPartial("");
            if (leakRetryUsed)
                throw;
            leakRetryUsed = true;
        }
    }
}

} // namespace norvale
