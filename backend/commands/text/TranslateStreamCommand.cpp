// The "translate_stream" command: the request's text and mode prepared as for "translate", the
// progress and the reply written as event lines.
#include "backend/commands/text/TranslateCommand.h"

#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/TranslationStreamEvents.h"

namespace norvale {

void runTranslateStreamCommand(const BackendRequest& request) {
    const SiliconFlowTranslationRuntime runtime;
    runtime.translateStream(preparedSourceText(request), preparedMode(request), request, standardOutputEventSink());
}

} // namespace norvale
