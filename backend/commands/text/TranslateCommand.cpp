// The "translate" command: the request's text and mode prepared, one TranslationResponse line written.
#include "backend/commands/text/TranslateCommand.h"

#include "backend/JSONLineWriter.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "common/text/TextUtilities.h"

namespace norvale {

std::string preparedSourceText(const BackendRequest& request) {
    return request.sourceText ? trimWhitespace(*request.sourceText) : std::string();
}

std::string preparedMode(const BackendRequest& request) {
    if (request.mode && trimmedNonEmpty(*request.mode))
        return *request.mode;
    return "input";
}

void runTranslateCommand(const BackendRequest& request) {
    const SiliconFlowTranslationRuntime runtime;
    writeJSONLine(runtime.translate(preparedSourceText(request), preparedMode(request), request, false));
}

} // namespace norvale
