// Offline translation and polish: chunks, one request each, retries, halving and keyword rules.
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/local/LocalOutputValidation.h"
#include "common/text/HanCharacters.h"
#include "backend/prompting/KeywordReplacementRules.h"
#include "backend/prompting/ModelOutputParser.h"
#include "backend/prompting/TextChunking.h"
#include "backend/prompting/TranslationGlossary.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "backend/prompting/TranslationPrompts.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/text/TextUtilities.h"

namespace norvale {
namespace {

using Kind = LocalRuntimeError::Kind;

// The tier's name fills both the name and the title. The same helper builds successes and
// failures, so the caller of this function must choose the texts and availability that belong
// together.
TranslationEngineResponse engineResult(const LocalBasicTranslationRuntime& tier, const std::string& text,
                                       const std::string& translated, const std::string& status, bool available) {
    TranslationEngineResponse result;
    result.id = tier.engineID;
    result.name = tier.engineName;
    result.title = tier.engineName;
    result.text = text;
    result.translatedText = translated;
    result.statusText = status;
    result.isAvailable = available;
    return result;
}

// The engine result of a translation: the refusal of rewriting, else `translation()` with the keyword
// rules applied, every failure becoming an unavailable result with its description.
TranslationEngineResponse finishedEngineResult(const LocalBasicTranslationRuntime& tier,
                                               const TranslationPromptContext& context,
                                               const std::function<std::string()>& translation) {
    using Runtime = LocalBasicTranslationRuntime;
    // This check runs before the callback is called, so a refused rewrite starts no server and
    // sends no request. The refusal is shown as the text and the status, with an empty
    // translation.
    if (context.operation == "polish" && context.rewriteLevel == "rewrite")
        return engineResult(tier, Runtime::rewriteRefusal, "", Runtime::rewriteRefusal, false);
    try {
        // The rules run on the joined text rather than on single chunks, so a keyword that ends up
        // across a chunk border can still be matched.
        std::string translated = applyKeywordReplacements(translation(), context.keywordReplacements);
        // The check comes after the replacements, so a translation that the keyword rules reduce
        // to nothing also counts as a failure. Throwing inside the try sends it through the same
        // handler as a failed request.
        if (translated.empty())
            throw LocalRuntimeError::invalidResponse("empty translation");
        return engineResult(tier, translated, translated, "已完成", true);
    } catch (const std::exception& error) {
        // The description goes into the text, the translation and the status alike. A caller must
        // therefore look at the availability flag, not at whether the translation is empty, to
        // recognise a failure.
        return engineResult(tier, error.what(), error.what(), error.what(), false);
    }
}

} // namespace

// A healthy server on the resolved port is reused. Otherwise the port returned by the start is the
// one to use, and requests must go to that value rather than to a port resolved separately.
int LocalBasicTranslationRuntime::runningServerPort() const {
    const int port = resolvedPort();
    if (!isLocalServerHealthy(port))
        return ensureServerRunning(port);
    return port;
}

TranslationEngineResponse LocalBasicTranslationRuntime::translate(std::string_view text,
                                                                  const TranslationPromptContext& context) const {
    // The lambda captures its arguments by reference, which holds because finishedEngineResult
    // runs it before returning. It must not be stored for later, since the text view and the
    // context belong to the caller.
    return finishedEngineResult(*this, context, [&] { return translateText(text, context); });
}

TranslationEngineResponse LocalBasicTranslationRuntime::streamTranslate(std::string_view text,
                                                                        const TranslationPromptContext& context,
                                                                        const StreamCallback& onStatus,
                                                                        const StreamCallback& sendDelta) const {
    // The one status callback fills two parameters of streamTranslateText, ahead of the callback
    // for deltas. The three share a type, so the compiler would not notice if their order were
    // mixed up.
    return finishedEngineResult(*this, context,
                                [&] { return streamTranslateText(text, context, onStatus, onStatus, sendDelta); });
}

// The port is settled once and passed down, so every chunk, repeated attempt and halved piece of
// this text talks to the same server. An exact match returns before the text is split.
std::string LocalBasicTranslationRuntime::translateText(std::string_view text,
                                                        const TranslationPromptContext& context) const {
    const int port = runningServerPort();
    if (auto shortcut = exactMatchTranslation(text, context))
        return *shortcut;
    std::vector<TranslationChunk> chunks = splitIntoTranslationChunks(text, chunkLimit);
    // Each translation overwrites the source text inside its own chunk, so the order and whatever
    // else the chunk carries from the split are still there for the join. The first chunk that
    // fails ends the loop with its exception, and no partial translation is returned.
    for (TranslationChunk& chunk : chunks)
        chunk.text = translateChunk(chunk.text, port, context, chunkLimit);
    return joinTranslatedChunks(chunks);
}

// Decides whether a failed chunk is worth splitting. Only failures caused by length qualify, since
// shorter input can cure those; for the other kinds the result is nullopt and translateChunk
// passes the failure on.
std::optional<HalvedChunk> halvedChunk(const LocalRuntimeError& failure, std::string_view chunk, int limit) {
    if (failure.kind() != Kind::outputTruncated && failure.kind() != Kind::contextExceeded)
        return std::nullopt;
    HalvedChunk halved;
    // The limit halves but does not fall below 180: 900 gives 450, then 225, then 180, because 225
    // is under 360. At 360 both branches give 180.
    halved.limit = limit < 360 ? 180 : limit / 2;
    halved.pieces = splitIntoTranslationChunks(chunk, halved.limit);
    // A single piece would repeat the request that has just failed. As the limit stops shrinking
    // at 180, this check is also what ends the recursion in translateChunk.
    if (halved.pieces.size() < 2)
        return std::nullopt;
    return halved;
}

// Tries the chunk whole and, after a length failure, translates smaller pieces by calling itself.
// The limit must be the one the chunk was split with, because halvedChunk derives the next size
// from it and not from the chunk's length.
std::string LocalBasicTranslationRuntime::translateChunk(std::string_view chunk, int port,
                                                         const TranslationPromptContext& context, int limit) const {
    try {
        return translateChunkOnce(port, chunk, context);
    } catch (const LocalRuntimeError& error) {
        std::optional<HalvedChunk> halved = halvedChunk(error, chunk, limit);
        // A bare throw passes on the original exception with its kind intact, which
        // finishedEngineResult then turns into the description shown.
        if (!halved)
            throw;
        // Pieces get the halved limit, so one that is still too long is split further while its
        // neighbours stay whole. A piece that cannot be rescued fails the entire chunk.
        for (TranslationChunk& piece : halved->pieces)
            piece.text = translateChunk(piece.text, port, context, halved->limit);
        return joinTranslatedChunks(halved->pieces);
    }
}

// Makes at most two requests. The second follows only a leaked prompt or a wrong target language,
// where different messages may help; a length failure goes straight to translateChunk, which
// splits instead.
std::string LocalBasicTranslationRuntime::translateChunkOnce(int port, std::string_view chunk,
                                                             const TranslationPromptContext& context) const {
    try {
        return requestCompletion(port, chunk, context, false);
    } catch (const LocalRuntimeError& error) {
        if (error.kind() != Kind::promptLeak && error.kind() != Kind::targetLanguageMismatch)
            throw;
    }
    // The second request stands outside the try, so its failure reaches the caller whatever its
    // kind. If this answer is cut off for length, translateChunk can still halve the chunk.
    return requestCompletion(port, chunk, context, true);
}

std::string LocalBasicTranslationRuntime::requestCompletion(int port, std::string_view chunk,
                                                            const TranslationPromptContext& context, bool retry) const {
    const Json input = makeInputJSONObject(chunk, context, false);
    // The retry flag becomes the number 1 or 0 given to the message builder, which is the only
    // difference between the first and the second request.
    const LocalChatRequest request = makeLocalTranslationRequest(
        *this, context.operation, chunk, makeLocalChatMessages(chunk, context, retry ? 1 : 0, input), false);
    const std::string answer = sendLocalChatRequest(port, request, localTranslationRequestTimeout);
    // An answer without a parsable translation becomes an empty string and still passes through
    // the validation below, so there is no separate path for it here.
    const std::string translation = parseSingleTranslation(answer, true).value_or("");
    // Polishing passes no target language to check against. The call's result is not used, so
    // validation can reject an answer only by throwing, and its exception kind decides whether
    // translateChunkOnce asks again.
    validateTranslationOutput(translation,
                              context.isPolish() ? std::nullopt : std::optional(context.resolvedTargetLanguage));
    return translation;
}

// Drops a joining space between two Han characters, since Chinese is written without spaces: "你好"
// and "世界" join as "你好世界", while "你好" and "world" keep the space. Joiners other than one space,
// such as line breaks, are returned unchanged.
std::string effectiveChunkJoiner(std::string_view previous, std::string_view next, std::string_view joiner) {
    if (joiner == " " && !previous.empty() && !next.empty()) {
        // The boundaries include the start and the end of the text, so the last character begins
        // at the second entry from the back: "你好" gives 0, 3, 6, and the last character starts at
        // 3. The check for empty text above ensures that two entries exist.
        const std::vector<std::size_t> previousBoundaries = graphemeBoundaries(previous);
        const std::size_t lastStart = previousBoundaries[previousBoundaries.size() - 2];
        const std::vector<std::size_t> nextBoundaries = graphemeBoundaries(next);
        if (containsHanCharacter(previous.substr(lastStart)) && containsHanCharacter(next.substr(0, nextBoundaries[1])))
            return "";
    }
    return std::string(joiner);
}

} // namespace norvale
