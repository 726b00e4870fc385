// Making sure the requested local tiers' servers run before the first offline translation.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/local/LocalBasicTranslationRuntime.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// The tiers to prewarm: "local-basic" when no entry is non-blank; otherwise the entries that are
// exactly "local-basic" or "local-advanced", without duplicates, "local-basic" first.
std::vector<std::string> prewarmEngineList(const std::optional<std::vector<std::string>>& engineIds);

// Probes each tier's port and starts its server when needed, one tier after the other, and sums up
// "本地模型预热完成：<available>/<total>". A failed tier becomes its result; never throws. Blocks for
// up to `startupLimit` per tier that has to be started.
LocalModelPrewarmResponse
prewarmLocalModels(const std::optional<std::vector<std::string>>& engineIds,
                   std::chrono::milliseconds startupLimit = LocalBasicTranslationRuntime::defaultStartupLimit);

} // namespace norvale
