// "prewarm_local_models": starts the requested local tiers' servers and reports each.
#include "backend/commands/text/PrewarmLocalModelsCommand.h"

#include "backend/JSONLineWriter.h"
#include "backend/local/LocalModelPrewarm.h"

namespace norvale {

void runPrewarmLocalModelsCommand(const BackendRequest& request) {
    writeJSONLine(prewarmLocalModels(request.engineIds));
}

} // namespace norvale
