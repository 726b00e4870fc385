// Payload handlers of streamed OpenAI-style and Anthropic-style answers.
#include "backend/engines/StreamLineHandlers.h"

#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

// The first of the texts that is not empty after trimming, trimmed.
std::optional<std::string> firstTrimmed(std::initializer_list<const std::optional<std::string>*> candidates) {
    // The order of the list is the priority: the search stops at the first candidate with visible
    // text, and one that holds only whitespace counts as missing.
    for (const auto* candidate : candidates)
        if (auto trimmed = trimmedNonEmpty(*candidate))
            return trimmed;
    return std::nullopt;
}

} // namespace

std::optional<std::string> reasoningText(const std::optional<ChatAnswerMessage>& message) {
    if (!message)
        return std::nullopt;
    // Text in either flat field ends the search, so the details are read only when both are
    // missing or blank.
    if (auto text = firstTrimmed({&message->reasoning_content, &message->reasoning}))
        return text;
    if (!message->reasoning_details)
        return std::nullopt;
    std::string joined;
    bool first = true;
    for (const auto& detail : *message->reasoning_details) {
        auto piece = firstTrimmed({&detail.text, &detail.summary, &detail.data});
        if (!piece)
            continue;
        // The separator depends on a piece having been added, not on the position, so skipped
        // elements leave no blank line: details "a", " ", "b" give "a", one line feed, "b".
        if (!first)
            joined += "\n";
        joined += *piece;
        first = false;
    }
    return trimmedNonEmpty(joined);
}

void handleChatStreamLine(const std::string& payload, std::string& reasoning, const TextPieceCallback& onReasoning,
                          std::string& text, const TextPieceCallback& onDelta) {
    // The end marker is not JSON, so it has to be caught before decoding.
    if (payload == "[DONE]")
        return;
    auto chunk = decodeServiceAnswer<ChatStreamChunk>(payload);
    if (!chunk.choices || chunk.choices->empty())
        return;
    const auto& delta = chunk.choices->front().delta;
    if (auto piece = reasoningText(delta)) {
        reasoning += *piece;
        if (onReasoning)
            onReasoning(*piece);
    }
    // Content is tested as it came, not trimmed: a piece that is a single space or line feed
    // belongs to the answer.
    if (delta && delta->content && !delta->content->empty()) {
        text += *delta->content;
        if (onDelta)
            onDelta(*delta->content);
    }
}

void handleClaudeStreamLine(const std::string& payload, std::string& text, const TextPieceCallback& onDelta,
                            std::string& reasoning, const TextPieceCallback& onReasoning) {
    if (payload.empty())
        return;
    auto event = decodeServiceAnswer<ClaudeStreamEvent>(payload);
    if (event.type == "error") {
        std::string message = "Claude stream error";
        if (event.error && event.error->message)
            message = *event.error->message;
        throw EngineRuntimeError::invalidResponse(message);
    }
    // Events without a typed delta, such as message_start or ping, carry no text and end here.
    if (!event.delta || !event.delta->type)
        return;
    const auto& delta = *event.delta;
    if (*delta.type == "text_delta") {
        if (delta.text && !delta.text->empty()) {
            text += *delta.text;
            if (onDelta)
                onDelta(*delta.text);
        }
    } else if (*delta.type == "thinking_delta") {
        if (auto piece = firstTrimmed({&delta.thinking, &delta.summary, &delta.text})) {
            reasoning += *piece;
            if (onReasoning)
                onReasoning(*piece);
        }
    }
}

void accumulateStructuredDelta(const std::string& piece, std::string& raw, const ModelCall& call,
                               const TextPieceCallback& emit, std::string& lastEmitted, PartialParsePacing& pacing) {
    // Appending comes before every return, so a piece whose parse is not due yet is still part of
    // the next parse.
    raw += piece;
    if (!call.emitsStructuredDeltas) {
        emit(piece);
        return;
    }
    if (!pacing.parseDue(raw.size()))
        return;
    std::optional<std::string> partial = call.parsePartial ? call.parsePartial(raw) : std::nullopt;
    if (!partial || partial->empty())
        return;
    std::string newPart;
    // With "Hel" sent, a parse of "Hello" gives "lo". A parse of "Hallo" gives nothing and leaves
    // `lastEmitted` at "Hel", so a later parse that extends "Hel" can go out again.
    if (lastEmitted.empty())
        newPart = *partial;
    else if (partial->starts_with(lastEmitted))
        newPart = partial->substr(lastEmitted.size());
    if (newPart.empty())
        return;
    lastEmitted = *partial;
    emit(newPart);
}

} // namespace norvale
