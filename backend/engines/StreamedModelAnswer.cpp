// One model answer streamed as event lines.
#include "backend/engines/StreamedModelAnswer.h"

#include "backend/engines/StreamLineHandlers.h"

namespace norvale {

// The sink, the call and the phase text are held by reference or pointer, so they must outlive
// this object.
StreamedModelAnswer::StreamedModelAnswer(const LockedEventSink& events, std::string id, std::string name,
                                         const ModelCall& call, const char* phase)
    : events_(events), id_(std::move(id)), name_(std::move(name)), call_(call), phase_(phase) {}

ModelAnswer StreamedModelAnswer::send(const ModelSender& sender) {
    ModelAnswer answer = sender(
        call_,
        [this](const std::string& piece) {
            accumulateStructuredDelta(
                piece, raw_, call_, [this](const std::string& text) { emitText(text); }, lastPartial_, pacing_);
        },
        [this](const std::string& piece) { events_.emit(reasoningDeltaEvent(id_, name_, piece)); });
    if (answer.text.empty())
        answer.text = raw_;
    return answer;
}

void StreamedModelAnswer::finish(const std::string& parsed) {
    // With "Hel" sent and "Hello" parsed, "lo" goes out; an equal parse sends nothing.
    if (parsed.starts_with(sent_) && parsed.size() > sent_.size())
        emitText(parsed.substr(sent_.size()));
}

void StreamedModelAnswer::emitText(const std::string& text) {
    // `sent_` grows only after the emit has returned, so it holds just the text that was written,
    // which is what `finish` compares with.
    events_.emit(textDeltaEvent(id_, name_, text, phase_));
    sent_ += text;
}

} // namespace norvale
