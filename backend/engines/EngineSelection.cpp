// Engine ids to engine selections: fixed engines, provider configurations, then the built-in presets.
#include "backend/engines/EngineSelection.h"

#include "backend/engines/ProviderPresets.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "common/text/TextUtilities.h"

#include <algorithm>
#include <cstdlib>

namespace norvale {

namespace {

using Selection = TranslationEngineSelection;

// The preset-table row named by `engineId` (its id or its model), or nullptr.
const ModelPreset* presetRow(const std::vector<ModelPreset>& rows, const std::string& engineId) {
    // Table order decides when several rows match, since the first hit on either field wins. The
    // result points into `rows`, so it is valid only while that vector lives and is not changed.
    for (const ModelPreset& row : rows)
        if (row.id == engineId || row.model == engineId)
            return &row;
    return nullptr;
}

// Whether a "siliconflow" configuration serves `engineId`: by its id, its custom model or one of its models.
bool servesModel(const BackendProviderConfig& config, const std::string& engineId) {
    if (config.id == engineId)
        return true;
    // The configured model names are trimmed before comparing but `engineId` is not; it arrives
    // already trimmed from requestedEngineIds.
    if (auto model = trimmedNonEmpty(config.customModel); model && *model == engineId)
        return true;
    if (config.modelIds)
        for (const std::string& modelId : *config.modelIds)
            if (trimWhitespace(modelId) == engineId)
                return true;
    return false;
}

} // namespace

std::vector<std::string> environmentList(const char* name) {
    const char* value = std::getenv(name);
    std::vector<std::string> items;
    if (value == nullptr)
        return items;
    // A view over the environment's own buffer, so the variable must not be changed while the loop
    // runs. The items are stored as separate strings and outlive it.
    std::string_view rest(value);
    // For "a, ,b" the passes see "a", then a blank piece that is dropped, then "b", where no comma
    // is left and the loop ends.
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma substr(0, npos) takes all that remains, so the last piece is stored
        // before the break below.
        if (auto item = trimmedNonEmpty(rest.substr(0, comma)))
            items.push_back(std::move(*item));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return items;
}

std::vector<std::string> requestedEngineIds(const BackendRequest& request) {
    const std::vector<std::string> listed =
        request.engineIds ? *request.engineIds : environmentList("NORVALE_ENGINE_IDS");
    std::vector<std::string> ids;
    for (const std::string& item : listed) {
        auto id = trimmedNonEmpty(item);
        // A linear search instead of a set keeps the first-seen order: " a", "b", "a" becomes "a",
        // "b". The comparison uses the trimmed id, so spacing can't hide a repeat.
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(std::move(*id));
    }
    return ids;
}

std::vector<Selection> SiliconFlowTranslationRuntime::resolveEngineSelections(const BackendRequest& request) const {
    const std::vector<std::string> ids = requestedEngineIds(request);
    // Also reached when the list held nothing but blanks. The result therefore has at least one
    // selection.
    if (ids.empty())
        return {Selection{Selection::OfficialGoogle{}}};
    std::vector<Selection> selections;
    selections.reserve(ids.size());
    for (const std::string& id : ids)
        selections.push_back(resolveEngineSelection(id, request));
    return selections;
}

Selection SiliconFlowTranslationRuntime::resolveEngineSelection(const std::string& engineId,
                                                                const BackendRequest& request) const {
    // The fixed ids are tested before the request's configurations, so a configuration that reuses
    // one of them, such as "youdao-nmt", doesn't change what the id selects.
    if (engineId == "local-basic")
        return {Selection::LocalBasic{}};
    if (engineId == "local-advanced")
        return {Selection::LocalAdvanced{}};
    if (engineId == "official-google")
        return {Selection::OfficialGoogle{}};
    if (engineId == "official-deepseek-v4")
        return {Selection::OfficialDeepSeek{}};
    if (engineId == "youdao-nmt")
        return {Selection::Youdao{}};

    static const std::vector<BackendProviderConfig> noConfigs;
    const std::vector<BackendProviderConfig>& configs = request.providerConfigs ? *request.providerConfigs : noConfigs;
    // Only the first configuration with this id counts, whatever its provider.
    auto byId = std::find_if(configs.begin(), configs.end(),
                             [&](const BackendProviderConfig& config) { return config.id == engineId; });
    // A configuration whose provider matches none of these names is not an error; resolution goes
    // on with the steps below.
    if (byId != configs.end()) {
        const std::string& provider = byId->providerId;
        if (provider == "siliconflow")
            return {Selection::SiliconFlow{siliconFlowPreset(*byId, engineId)}};
        if (provider == "deepl")
            return {Selection::DeepL{*byId}};
        if (provider == "openapi")
            return {Selection::OpenAPI{*byId}};
        if (provider == "claude")
            return {Selection::Claude{*byId}};
        if (provider == "openrouter")
            return {Selection::OpenRouter{*byId}};
    }
    // Here the id may be a model name rather than a configuration id. When several SiliconFlow
    // configurations list the same model, the earliest in the request supplies the settings.
    for (const BackendProviderConfig& config : configs)
        if (config.providerId == "siliconflow" && servesModel(config, engineId))
            return {Selection::SiliconFlow{siliconFlowPreset(config, engineId)}};
    // No configuration applies, so the built-in row is used exactly as it stands in the table.
    if (const ModelPreset* row = presetRow(translationModels, engineId))
        return {Selection::SiliconFlow{*row}};
    // An unknown id becomes a selection of its own instead of an exception, so the other ids of
    // the request still resolve and keep their positions.
    return {Selection::Unavailable{engineId, engineId}};
}

ModelPreset SiliconFlowTranslationRuntime::siliconFlowPreset(const BackendProviderConfig& config,
                                                             const std::string& engineId) const {
    // Null when the id is a configuration's own id and not a table row, so each use of `base`
    // below needs its fallback.
    const ModelPreset* base = presetRow(translationModels, engineId);
    ModelPreset preset;
    preset.id = engineId;
    if (auto model = trimmedNonEmpty(config.customModel))
        preset.model = std::move(*model);
    else
        preset.model = base ? base->model : engineId;
    // The configured number comes first, then the table row, then the fixed default. With no row
    // and no readable setting the preset gets 0.08 here and 35 for the time-out.
    preset.temperature = parseDecimalNumber(config.temperature).value_or(base ? base->temperature : 0.08);
    preset.timeout = parseDecimalNumber(config.timeoutSeconds).value_or(base ? base->timeout : 35);
    // Always given a definite value, which the dereference on the next line relies on. With
    // reasoning off, thinkingBudget keeps the default of ModelPreset.
    preset.enableThinking = config.enableReasoning.value_or(false);
    if (*preset.enableThinking)
        preset.thinkingBudget = 2048;
    preset.additionalSystemInstruction = trimmedNonEmpty(config.systemInstruction);
    // Must follow the choice of model, because without a table row the model is the fallback name.
    preset.name = providerDisplayName(config, base ? base->name : preset.model);
    return preset;
}

} // namespace norvale
