// The handler of "prewarm_local_models".
#pragma once

#include "backend/BackendRequest.h"

namespace norvale {

// Writes one LocalModelPrewarmResponse line.
void runPrewarmLocalModelsCommand(const BackendRequest& request);

} // namespace norvale
