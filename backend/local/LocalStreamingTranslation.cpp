// Offline translation for "translate_stream": streamed chat requests whose partial answers become
// deltas as soon as they parse, separators between chunks, a held retry status and halving.
#include "backend/local/ChunkDeltaLevel.h"
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/local/LocalOutputValidation.h"
#include "backend/prompting/ModelOutputParser.h"
#include "backend/prompting/PartialParsePacing.h"
#include "backend/prompting/PromptLeak.h"
#include "backend/prompting/TextChunking.h"
#include "backend/prompting/TranslationGlossary.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "backend/prompting/TranslationPrompts.h"
#include "platform/http/ServerSentEventReader.h"

#include <thread>

namespace norvale {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = LocalRuntimeError::Kind;

// Translates or polishes text with streamed requests and passes partial results on while they
// arrive. streamTranslateText splits the text and handles the chunks in order, streamChunk retries
// a bad answer once or splits the chunk further, and streamCompletion runs one request whose
// events go to a StreamedAnswer. The ChunkDeltaLevel objects, linked from piece to enclosing
// chunk, carry the separators still due before the next text. A retry's output is buffered until
// its answer has passed validation.
constexpr const char* retryTranslationStatus =
    "正在重新翻译：🤔 这版译文看起来不太好，我再来一次。";
constexpr const char* retryPolishStatus =
    "正在重新润色：🤔 这版表达看起来不太好，我再来一次。";

// The local server's stream differs from the outside services' in two ways: a line that is not
// UTF-8 is passed over rather than failing the answer, and an unterminated last line is dropped.
constexpr ServerSentEventPolicy localStreamPolicy{.skipInvalidUTF8Lines = true, .flushUnterminatedLastLine = false};

// What a parse adds to the text sent so far: all of it when nothing was sent, the rest when it
// extends the sent text, else nothing (sent text is never withdrawn).
std::string newPart(const std::string& parse, const std::string& emitted) {
    if (emitted.empty())
        return parse;
    // With "你好" sent, the parse "你好，世界" yields "，世界", while "您好" yields nothing.
    if (parse.starts_with(emitted))
        return parse.substr(emitted.size());
    return "";
}

// The level of chunks[index], whose earlier chunks already hold their translations: the separator
// to the previous one is due until the first text goes out.
ChunkDeltaLevel levelAfter(const std::vector<TranslationChunk>& chunks, std::size_t index) {
    ChunkDeltaLevel level;
    // The first chunk of a list has no separator at this level; one due before the whole list
    // belongs to the enclosing level.
    if (index > 0) {
        level.pending = true;
        level.previousText = chunks[index - 1].text;
        level.joiner = chunks[index - 1].joinerAfter;
    }
    return level;
}

void sleepUntil(const std::optional<Clock::time_point>& moment) {
    if (moment && *moment > Clock::now())
        std::this_thread::sleep_until(*moment);
}

// The state of one streamed request, written by its payload handler while the request runs and
// read by streamCompletion after it ended.
struct StreamedAnswer {
    // This and retryBuffer refer to objects of the callers, so a StreamedAnswer must not outlive
    // the request it serves.
    ChunkDeltaLevel& level;
    bool buffered;
    std::string& retryBuffer;
    std::string raw;     // the answer text so far
    std::string emitted; // the parse whose pieces went out
    std::optional<std::string> finishReason;
    PartialParsePacing pacing;

    // Both the partial pieces and the final remainder go through here, so a buffered attempt sends
    // nothing by itself.
    void passOn(const std::string& part) {
        if (buffered)
            retryBuffer += part;
        else
            emitJoinedDelta(level, part);
    }

    void handleStreamLine(const std::string& payload) {
        if (payload == "[DONE]")
            return;
        const auto chunk = decodeLocalAnswer<LocalChatStreamChunk>(payload);
        const LocalChatStreamChunk::Choice* first =
            chunk.choices && !chunk.choices->empty() ? &chunk.choices->front() : nullptr;
        // Recorded before the empty-piece return below, because the event carrying the finish
        // reason may hold no text.
        if (first && first->finish_reason && !first->finish_reason->empty())
            finishReason = first->finish_reason;
        // The text is taken from the first place that has it: the first choice's delta, that
        // choice's own text, or the top-level content.
        std::string piece;
        if (first && first->delta && first->delta->content)
            piece = *first->delta->content;
        else if (first && first->text)
            piece = *first->text;
        else
            piece = chunk.content.value_or("");
        if (piece.empty())
            return;
        // Added before the pacing check, so a skipped parse loses nothing: the next one covers the
        // whole answer so far.
        raw += piece;
        if (!pacing.parseDue(raw.size()))
            return;
        const std::string parse = parseSingleTranslation(raw, false).value_or("");
        if (parse.empty())
            return;
        // Must come before passOn, since text that has gone out cannot be taken back.
        if (containsPromptLeak(parse))
            throw LocalRuntimeError::promptLeak();
        const std::string part = newPart(parse, emitted);
        if (part.empty())
            return;
        // Updated only when something is passed on. After "abc" went out, a parse "abd" leaves it
        // at "abc", so a later "abcd" still adds "d".
        emitted = parse;
        passOn(part);
    }
};

} // namespace

// Returns the whole translation in addition to the deltas. The status callbacks may be empty, but
// sendDelta is called without a test and must be set.
std::string LocalBasicTranslationRuntime::streamTranslateText(std::string_view text,
                                                              const TranslationPromptContext& context,
                                                              const StreamCallback& onStatus,
                                                              const StreamCallback& onRetryStatus,
                                                              const StreamCallback& sendDelta) const {
    const int port = runningServerPort();
    if (!isSupportedHttpURL(localChatURL(port)))
        throw LocalRuntimeError::unavailable("invalid server URL");
    // An exact match goes out as one delta, without splitting or a model request.
    if (auto shortcut = exactMatchTranslation(text, context)) {
        if (onStatus)
            onStatus("正在生成");
        sendDelta(*shortcut);
        return *shortcut;
    }
    std::vector<TranslationChunk> chunks = splitIntoTranslationChunks(text, chunkLimit);
    if (onStatus)
        onStatus(chunks.size() <= 1 ? "正在生成" : context.isPolish() ? "正在分段润色" : "正在分段翻译");
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        // Reads the translation of the previous chunk, so the chunks have to be processed in
        // order.
        ChunkDeltaLevel level = levelAfter(chunks, index);
        level.sendDelta = &sendDelta;
        // The source view points into the string being replaced; it stays valid because the
        // assignment happens after the call returns.
        chunks[index].text = streamChunk(chunks[index].text, port, context, chunkLimit, onRetryStatus, level);
    }
    return joinTranslatedChunks(chunks);
}

// Makes at most two attempts at the same text, then lets halvedChunk decide whether smaller pieces
// may still succeed. The pieces run through this method again with the lower limit, each with a
// retry of its own.
std::string LocalBasicTranslationRuntime::streamChunk(std::string_view chunk, int port,
                                                      const TranslationPromptContext& context, int limit,
                                                      const StreamCallback& onRetryStatus,
                                                      ChunkDeltaLevel& level) const {
    std::optional<Clock::time_point> retryAt;
    bool retry = false;
    for (;;) {
        // True exactly in the second attempt, because retryAt and retry are set together.
        const bool buffered = retry && retryAt.has_value();
        std::string retryBuffer;
        try {
            std::string result = streamCompletion(port, chunk, context, retry, buffered, retryBuffer, level);
            if (buffered) {
                // Keeps the retry status up for at least retryStatusFloor. The request has been
                // running meanwhile, so a slow answer waits no further.
                sleepUntil(retryAt);
                emitJoinedDelta(level, retryBuffer);
            }
            return result;
        } catch (const LocalRuntimeError& error) {
            const bool redo = error.kind() == Kind::promptLeak || error.kind() == Kind::targetLanguageMismatch;
            // Only a prompt leak or a wrong language is worth asking again, and only once; a
            // second such error goes on to halvedChunk like the other kinds.
            if (redo && !retry) {
                if (onRetryStatus)
                    onRetryStatus(context.isPolish() ? retryPolishStatus : retryTranslationStatus);
                retryAt = Clock::now() + retryStatusFloor;
                retry = true;
                continue;
            }
            std::optional<HalvedChunk> halved = halvedChunk(error, chunk, limit);
            // The bare throw passes on the error being handled, which requires staying inside this
            // catch block.
            if (!halved)
                throw;
            std::vector<TranslationChunk>& pieces = halved->pieces;
            for (std::size_t index = 0; index < pieces.size(); ++index) {
                ChunkDeltaLevel pieceLevel = levelAfter(pieces, index);
                // Pieces get no sendDelta of their own; the link to the enclosing level leads to
                // the one set in streamTranslateText and to separators still due there.
                pieceLevel.enclosing = &level;
                pieces[index].text =
                    streamChunk(pieces[index].text, port, context, halved->limit, onRetryStatus, pieceLevel);
            }
            return joinTranslatedChunks(pieces);
        }
    }
}

// Runs one request and checks the outcome in order: handler or transport error, HTTP status,
// truncation, then content. Only after that does the last unsent text go out.
std::string LocalBasicTranslationRuntime::streamCompletion(int port, std::string_view chunk,
                                                           const TranslationPromptContext& context, bool retry,
                                                           bool buffered, std::string& retryBuffer,
                                                           ChunkDeltaLevel& level) const {
    const Json input = makeInputJSONObject(chunk, context, false);
    // The retry changes the messages through the 1 passed here instead of 0, so the second attempt
    // differs from the first.
    const LocalChatRequest request = makeLocalTranslationRequest(
        *this, context.operation, chunk, makeLocalChatMessages(chunk, context, retry ? 1 : 0, input), true);
    const HttpRequest http = makeLocalChatHttpRequest(port, request, localTranslationRequestTimeout);

    // The empty initialisers fill raw, emitted, finishReason and pacing by position, so this line
    // depends on the field order of StreamedAnswer.
    StreamedAnswer answer{level, buffered, retryBuffer, {}, {}, {}, {}};
    ServerSentEventReader reader([&answer](const std::string& payload) { answer.handleStreamLine(payload); },
                                 localStreamPolicy);
    streamServerSentEvents(http, reader);
    // Rethrowing keeps the exception's type, so streamChunk can still recognise a promptLeak
    // thrown by the handler.
    if (reader.error())
        std::rethrow_exception(reader.error());
    if (!reader.hasSuccessStatus())
        throw makeServerHTTPError(*reader.statusCode(), reader.body());
    // Checked before parsing, so a cut-off answer is reported as truncated and not as empty or
    // malformed.
    if (answer.finishReason == "length")
        throw LocalRuntimeError::outputTruncated();
    // An answer that does not parse becomes an empty string, which validateTranslationOutput
    // refuses as "empty parsed output".
    const std::string result = parseSingleTranslation(answer.raw, true).value_or("");
    validateTranslationOutput(result,
                              context.isPolish() ? std::nullopt : std::optional(context.resolvedTargetLanguage));
    // Pacing may have skipped the last pieces: with "你好" sent and the result "你好。", the "。" goes
    // out here.
    const std::string remainder = newPart(result, answer.emitted);
    if (!remainder.empty())
        answer.passOn(remainder);
    return result;
}

} // namespace norvale
