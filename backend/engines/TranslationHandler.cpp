// The "translate" handler: one request in, every engine's result side by side, the optional
// post-processing and reasoning passes, the main translation and the status line out.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "backend/DebugLog.h"
#include "backend/engines/EngineClientCalls.h"
#include "backend/engines/EngineResultShapes.h"
#include "backend/prompting/DictionaryLookupDecision.h"
#include "backend/prompting/KeywordReplacementRules.h"
#include "backend/prompting/OnlineModelCalls.h"
#include "backend/prompting/StructuredTranslationLayout.h"
#include "common/text/TextUtilities.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace norvale {

namespace {

// Modes whose multi-line text is translated line by line; compared exactly.
constexpr std::array<std::string_view, 3> structuredModes{"selection", "clipboard", "input"};
constexpr std::array<std::string_view, 4> enabledFlagValues{"1", "true", "yes", "on"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    for (std::string_view item : list)
        if (item == value)
            return true;
    return false;
}

TranslationResponse makeResponse(std::string translatedText, std::string statusText,
                                 std::vector<TranslationEngineResponse> results) {
    TranslationResponse response;
    response.translatedText = std::move(translatedText);
    response.statusText = std::move(statusText);
    response.engineResults = results;
    response.results = std::move(results);
    return response;
}

std::optional<std::string> dictionaryTermFor(const std::string& text, const std::string& mode,
                                             const TranslationPromptContext& context, bool isStructuredSegment) {
    if (context.isPolish() || isStructuredSegment)
        return std::nullopt;
    return dictionaryTermForMode(text, mode);
}

// The position of the first available result with a translation, or nullopt.
std::optional<std::size_t> firstUsableIndex(const std::vector<TranslationEngineResponse>& results) {
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].isAvailable && !results[i].translatedText.empty())
            return i;
    return std::nullopt;
}

std::string mainTranslation(const std::vector<TranslationEngineResponse>& results, const std::string& preferredId) {
    for (const auto& result : results)
        if (result.isAvailable && result.id == preferredId)
            return result.translatedText;
    for (const auto& result : results)
        if (result.isAvailable)
            return result.translatedText;
    return results.empty() ? std::string() : results.front().translatedText;
}

std::string statusLine(const std::vector<TranslationEngineResponse>& results, bool isPolish) {
    std::size_t available = 0;
    for (const auto& result : results)
        available += result.isAvailable ? 1 : 0;
    const std::string work = isPolish ? "润色" : "翻译";
    if (available == 0)
        return work + "失败。";
    return "已完成 " + std::to_string(available) + " 个" + work + "结果。";
}

// Sends a pass's call to SiliconFlow; the answer comes back parsed. Nothing usable throws.
ModelAnswer passAnswer(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call, const std::string& key) {
    ModelAnswer answer = sendChatCompletion(runtime, call, key, std::nullopt, "SiliconFlow");
    std::optional<std::string> parsed = call.parseFinal(answer.text);
    if (!parsed || parsed->empty())
        throw EngineRuntimeError::invalidResponse("empty parsed model output");
    answer.text = std::move(*parsed);
    return answer;
}

} // namespace

bool isEnvironmentFlagEnabled(const char* name) {
    const char* value = std::getenv(name);
    return contains(enabledFlagValues, lowercased(value == nullptr ? "" : value));
}

std::optional<TranslationEngineResponse>
SiliconFlowTranslationRuntime::postProcessingPass(const std::string& text, const std::string& translation,
                                                  const TranslationPromptContext& context,
                                                  const std::string& siliconFlowKey) const {
    try {
        ModelAnswer answer =
            passAnswer(*this, makePostProcessModelCall(postProcessModel, text, translation, context), siliconFlowKey);
        std::string replaced = applyKeywordReplacements(answer.text, context.keywordReplacements);
        if (replaced.empty())
            return std::nullopt;
        return translationResult(postProcessModel.id, postProcessModel.name, std::move(replaced),
                                 std::move(answer.reasoning));
    } catch (const std::exception& error) {
        return failureResult(postProcessModel.id, postProcessModel.name, error.what());
    }
}

TranslationEngineResponse SiliconFlowTranslationRuntime::reasoningReviewPass(const std::string& text,
                                                                             const std::string& translation,
                                                                             const TranslationPromptContext& context,
                                                                             const std::string& siliconFlowKey) const {
    try {
        ModelAnswer answer =
            passAnswer(*this, makeReasoningReviewModelCall(reasoningModel, text, translation, context), siliconFlowKey);
        return translationResult(reasoningModel.id, reasoningModel.name, std::move(answer.text),
                                 std::move(answer.reasoning));
    } catch (const std::exception& error) {
        return failureResult(reasoningModel.id, reasoningModel.name, error.what());
    }
}

TranslationResponse SiliconFlowTranslationRuntime::translate(const std::string& text, const std::string& mode,
                                                             const BackendRequest& request,
                                                             bool isStructuredSegment) const {
    if (!trimmedNonEmpty(text))
        return makeResponse("", "请输入要翻译的文本。", {});

    const TranslationPromptContext context = makeTranslationPromptContext(text, mode, request);
    if (!isStructuredSegment && !context.isPolish() && contains(structuredModes, mode)) {
        if (auto layout = StructuredTranslationLayout::parse(text))
            return translateStructuredSegments(*layout, mode, request, context);
    }

    EngineJobInputs inputs;
    inputs.text = text;
    inputs.context = context;
    inputs.request = request;
    inputs.credentials = EngineCredentials::lookUp(request);
    const std::vector<TranslationEngineSelection> selections = resolveEngineSelections(request);
    inputs.dictionaryTerm = dictionaryTermFor(text, mode, context, isStructuredSegment);

    // Counts only: the log never holds the text itself.
    debugLog(
        "[dictionary-mode] command=translate mode=" + mode + " source_chars=" + std::to_string(graphemeCount(text)) +
        " lookup=" + (inputs.dictionaryTerm ? "true" : "false") + " engine_count=" + std::to_string(selections.size()));

    std::vector<EngineJobEntry> entries;
    entries.reserve(selections.size());
    for (std::size_t i = 0; i < selections.size(); ++i)
        entries.push_back({i, makeEngineJob(selections[i], inputs)});
    std::vector<TranslationEngineResponse> results = runEnginesInParallel(std::move(entries));

    const std::optional<std::size_t> firstUsable = firstUsableIndex(results);
    const std::optional<std::string>& siliconFlowKey = inputs.credentials.siliconFlow;
    const bool passesMayRun = !context.isPolish() && !inputs.dictionaryTerm && firstUsable && siliconFlowKey;
    // Both passes refine the same engine translation, the one found before either pass ran.
    const std::string firstUsableTranslation = firstUsable ? results[*firstUsable].translatedText : std::string();

    if (passesMayRun && !context.postPrompt.empty()) {
        if (auto result = postProcessingPass(text, firstUsableTranslation, context, *siliconFlowKey))
            results.insert(results.begin() + 1, std::move(*result));
    }
    if (passesMayRun &&
        (request.enableReasoning.value_or(false) || isEnvironmentFlagEnabled("NORVALE_ENABLE_REASONING")))
        results.push_back(reasoningReviewPass(text, firstUsableTranslation, context, *siliconFlowKey));

    std::string translatedText = mainTranslation(results, postProcessModel.id);
    std::string status = statusLine(results, context.isPolish());
    return makeResponse(std::move(translatedText), std::move(status), std::move(results));
}

} // namespace norvale
