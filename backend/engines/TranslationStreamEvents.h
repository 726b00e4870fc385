// The event lines of "translate_stream": their phase texts, how each kind is built, and the
// request's one event lock through which every engine job writes.
#pragma once

#include "backend/BackendReplies.h"

#include <functional>
#include <mutex>
#include <string>

namespace norvale {

// Phase texts of the "start" and "delta" lines.
inline constexpr const char* translatingPhase = "正在翻译";    // machine translation, multi-segment path
inline constexpr const char* generatingPhase = "正在生成";     // language-model translation and polish
inline constexpr const char* lookingUpPhase = "正在查词";      // dictionary lookups
inline constexpr const char* thinkingPhase = "正在思考";       // reasoning pieces
inline constexpr const char* postProcessingPhase = "正在精修"; // the post-processing pass

// Writes one event as one whole JSON line; throws the writer's error.
using StreamEventSink = std::function<void(const TranslationStreamEvent&)>;

// The sink of the command: each event through writeJSONLine.
StreamEventSink standardOutputEventSink();

// One request's event lock around its sink. Engine jobs on several threads share one value; each
// emit holds the lock for exactly one line, so lines never mix and one job's lines keep its order.
class LockedEventSink {
public:
    explicit LockedEventSink(StreamEventSink sink) : sink_(std::move(sink)) {}

    // Writes the event under the lock; the sink's error is thrown after the lock is released.
    void emit(const TranslationStreamEvent& event) const {
        std::lock_guard guard(lock_);
        sink_(event);
    }

private:
    StreamEventSink sink_;
    mutable std::mutex lock_;
};

// Marks the thread of a streaming engine job for as long as the job runs: the engine code it calls
// writes its progress to `current()`, which is null on threads of a job that does not stream.
class EngineEventScope {
public:
    explicit EngineEventScope(const LockedEventSink& events);
    ~EngineEventScope();
    EngineEventScope(const EngineEventScope&) = delete;
    EngineEventScope& operator=(const EngineEventScope&) = delete;

    static const LockedEventSink* current();

private:
    const LockedEventSink* previous_;
};

// An engine begins a phase.
TranslationStreamEvent startEvent(const std::string& id, const std::string& name, const std::string& phase);
// A new piece of an engine's text.
TranslationStreamEvent textDeltaEvent(const std::string& id, const std::string& name, const std::string& piece,
                                      const std::string& phase);
// A new piece of an engine's reasoning.
TranslationStreamEvent reasoningDeltaEvent(const std::string& id, const std::string& name, const std::string& piece);
// An engine's finished result.
TranslationStreamEvent resultEvent(const TranslationEngineResponse& result);
// The last line of a run, with the whole response.
TranslationStreamEvent doneEvent(const TranslationResponse& response);

} // namespace norvale
