// The event lines of "translate_stream".
#include "backend/engines/TranslationStreamEvents.h"

#include "backend/JSONLineWriter.h"

namespace norvale {

namespace {
// Builds the event lines of a streamed translation and remembers, per thread, which sink the
// running engine job writes to. A job opens an EngineEventScope, and engine code further down the
// call asks current() for the sink instead of receiving it as a parameter. The pointer is
// thread-local, so a thread started by the job begins with null.
thread_local const LockedEventSink* currentJobEvents = nullptr;
} // namespace

// Only the address is kept, so the sink must outlive the scope. Saving the previous pointer lets
// scopes nest, provided they end in reverse order on the thread that opened them.
EngineEventScope::EngineEventScope(const LockedEventSink& events) : previous_(currentJobEvents) {
    currentJobEvents = &events;
}

EngineEventScope::~EngineEventScope() {
    currentJobEvents = previous_;
}

const LockedEventSink* EngineEventScope::current() {
    return currentJobEvents;
}

StreamEventSink standardOutputEventSink() {
    return [](const TranslationStreamEvent& event) { writeJSONLine(event); };
}

TranslationStreamEvent startEvent(const std::string& id, const std::string& name, const std::string& phase) {
    TranslationStreamEvent event;
    event.type = "start";
    event.id = id;
    event.name = name;
    event.statusText = phase;
    return event;
}

TranslationStreamEvent textDeltaEvent(const std::string& id, const std::string& name, const std::string& piece,
                                      const std::string& phase) {
    TranslationStreamEvent event;
    event.type = "delta";
    event.id = id;
    event.name = name;
    event.delta = piece;
    event.statusText = phase;
    return event;
}

TranslationStreamEvent reasoningDeltaEvent(const std::string& id, const std::string& name, const std::string& piece) {
    TranslationStreamEvent event;
    event.type = "delta";
    event.id = id;
    event.name = name;
    event.statusText = thinkingPhase;
    // Text and reasoning pieces share the type "delta"; the filled field tells them apart.
    event.reasoningDelta = piece;
    return event;
}

TranslationStreamEvent resultEvent(const TranslationEngineResponse& result) {
    TranslationStreamEvent event;
    event.type = "result";
    event.id = result.id;
    event.name = result.name;
    event.result = result;
    event.statusText = result.statusText;
    return event;
}

TranslationStreamEvent doneEvent(const TranslationResponse& response) {
    TranslationStreamEvent event;
    event.type = "done";
    event.response = response;
    event.statusText = response.statusText;
    return event;
}

} // namespace norvale
