// The prewarm of the local tiers' servers.
#include "backend/local/LocalModelPrewarm.h"

#include "common/localserver/LocalServerHealth.h"
#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {

// Settles which tiers are wanted and then brings their servers up in turn. prewarmLocalModels
// walks the list made by prewarmEngineList, builds the runtime of each tier, starts its server if
// the probe finds it unhealthy, and records one result per tier.
std::vector<std::string> prewarmEngineList(const std::optional<std::vector<std::string>>& engineIds) {
    std::vector<std::string> taken;
    if (engineIds)
        for (const std::string& id : *engineIds)
            if (!trimWhitespace(id).empty())
                taken.push_back(id);
    // Only blank input gets the default. A non-blank unknown id such as "other" passes this test
    // and is dropped below, which gives an empty list and the summary "0/0".
    if (taken.empty())
        return {"local-basic"};

    std::vector<std::string> engines;
    for (const std::string& id : taken)
        if ((id == "local-basic" || id == "local-advanced") &&
            std::find(engines.begin(), engines.end(), id) == engines.end())
            engines.push_back(id);
    std::sort(engines.begin(), engines.end(), [](const std::string& left, const std::string& right) {
        // Settles pairs in which just one side is "local-basic"; plain string order would put
        // "local-advanced" first.
        if ((left == "local-basic") != (right == "local-basic"))
            return left == "local-basic";
        return left < right;
    });
    return engines;
}

LocalModelPrewarmResponse prewarmLocalModels(const std::optional<std::vector<std::string>>& engineIds,
                                             std::chrono::milliseconds startupLimit) {
    LocalModelPrewarmResponse response;
    int available = 0;
    for (const std::string& id : prewarmEngineList(engineIds)) {
        const LocalBasicTranslationRuntime tier =
            id == "local-advanced" ? LocalBasicTranslationRuntime::advanced() : LocalBasicTranslationRuntime::basic();
        LocalModelPrewarmResult result;
        result.id = id;
        result.name = tier.engineName;
        const int port = tier.resolvedPort();
        try {
            if (!isLocalServerHealthy(port))
                tier.ensureServerRunning(port, startupLimit);
            result.isAvailable = true;
            result.statusText = "已预热";
            result.port = port;
            ++available;
        } catch (const std::exception& error) {
            result.statusText = error.what();
        }
        // Stands after the try so that a failed tier is recorded too and results.size() is the
        // total.
        response.results.push_back(std::move(result));
    }
    response.statusText =
        "本地模型预热完成：" + std::to_string(available) + "/" + std::to_string(response.results.size());
    return response;
}

} // namespace norvale
