// One model answer streamed as event lines: its text pieces as deltas, its reasoning as reasoning deltas.
#pragma once

#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/TranslationStreamEvents.h"
#include "backend/prompting/PartialParsePacing.h"

#include <functional>
#include <string>

namespace norvale {

// Sends one model call: waiting for the whole answer when `onDelta` is empty, else streaming its text
// pieces to `onDelta` and its reasoning pieces to `onReasoning`.
using ModelSender = std::function<ModelAnswer(const ModelCall& call, const TextPieceCallback& onDelta,
                                              const TextPieceCallback& onReasoning)>;

// For structured answers only the text that extends what was already sent goes out. Every emit
// failure ends the call with that error.
class StreamedModelAnswer {
public:
    StreamedModelAnswer(const LockedEventSink& events, std::string id, std::string name, const ModelCall& call,
                        const char* phase);

    // Streams the call through `sender`; an answer without text falls back to the pieces received.
    ModelAnswer send(const ModelSender& sender);

    // Sends what the final parse adds to the text already sent; nothing when the parse rewrote it.
    void finish(const std::string& parsed);

private:
    void emitText(const std::string& text);

    const LockedEventSink& events_;
    std::string id_;
    std::string name_;
    const ModelCall& call_;
    const char* phase_;
    std::string raw_;
    std::string lastPartial_;
    PartialParsePacing pacing_;
    std::string sent_;
};

} // namespace norvale
