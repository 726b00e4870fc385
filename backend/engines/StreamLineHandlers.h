// What the streamed clients do with each payload of an answer, and how structured answers become text
// deltas.
#pragma once

#include "backend/engines/ProviderWireRecords.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/prompting/PartialParsePacing.h"

#include <optional>
#include <string>

namespace norvale {

// The reasoning of an OpenAI-style message or delta: "reasoning_content", else "reasoning", else the
// first non-empty text, summary or data of each "reasoning_details" element joined by line feeds;
// always trimmed, nullopt when nothing is left.
std::optional<std::string> reasoningText(const std::optional<ChatAnswerMessage>& message);

// One payload of an OpenAI-style stream. "[DONE]" is ignored; anything else must decode as a chunk
// (else JsonDecodingError). The first choice's reasoning piece is appended to `reasoning` and sent to
// `onReasoning` (when given) before its content piece goes to `text` and `onDelta`.
void handleChatStreamLine(const std::string& payload, std::string& reasoning, const TextPieceCallback& onReasoning,
                          std::string& text, const TextPieceCallback& onDelta);

// One payload of an Anthropic-style stream. An empty payload is ignored; an "error" event throws
// EngineRuntimeError::invalidResponse with its message (or "Claude stream error"); "text_delta" pieces
// go to `text` and `onDelta` untrimmed, "thinking_delta" pieces (trimmed) to `reasoning` and
// `onReasoning`.
void handleClaudeStreamLine(const std::string& payload, std::string& text, const TextPieceCallback& onDelta,
                            std::string& reasoning, const TextPieceCallback& onReasoning);

// Appends `piece` to `raw`. For a call without structured deltas the piece is emitted as it is;
// otherwise, when `pacing` says a parse is due, the call's partial parse of the whole raw answer is
// compared with `lastEmitted`, and only text that extends it is emitted (then `lastEmitted` becomes
// the parse). A parse that rewrites text already sent emits nothing. Throws only what `emit` throws.
void accumulateStructuredDelta(const std::string& piece, std::string& raw, const ModelCall& call,
                               const TextPieceCallback& emit, std::string& lastEmitted, PartialParsePacing& pacing);

} // namespace norvale
