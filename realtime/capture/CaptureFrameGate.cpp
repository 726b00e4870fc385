// The capture generation gate.
#include "realtime/capture/CaptureFrameGate.h"

namespace norvale {

// Numbers each capture stream so that late frames of an earlier one can be told apart; opening and
// closing both advance the counter under the mutex, so an old number never matches again.
CaptureFrameGate::Context CaptureFrameGate::begin(const Rect& rect) {
    std::lock_guard lock(mutex_);
    ++generation_;
    context_ = Context{rect, generation_};
    return *context_;
}

void CaptureFrameGate::invalidate() {
    std::lock_guard lock(mutex_);
    ++generation_;
    context_.reset();
}

std::optional<CaptureFrameGate::Context> CaptureFrameGate::context() const {
    std::lock_guard lock(mutex_);
    return context_;
}

// Compares generations only; the rectangle plays no part.
bool CaptureFrameGate::accepts(const Context& frameContext) const {
    std::lock_guard lock(mutex_);
    return context_ && context_->generation == frameContext.generation;
}

} // namespace norvale
