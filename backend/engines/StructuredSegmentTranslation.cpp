// Structured multi-line text translated one content line at a time, every engine's lines joined back
// into one result with the markers and blank lines left as they were.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "backend/engines/EngineSelection.h"
#include "backend/engines/TranslationStreamEvents.h"

#include <algorithm>
#include <map>
#include <set>

namespace norvale {

namespace {

// What the driver keeps per result id across the segments.
struct EngineProgress {
    // The engine's latest result, with its text fields replaced by everything translated so far;
    // after a failure, that failure with no translation.
    TranslationEngineResponse stored;
    std::size_t successCount = 0;
};

// Works on its own copy, so the id, name and other fields of the engine's last result are kept
// while the partial translation is dropped.
TranslationEngineResponse segmentFailureResult(TranslationEngineResponse result) {
    result.text = "翻译失败。";
    result.translatedText.clear();
    result.statusText = "翻译失败。";
    result.isAvailable = false;
    return result;
}

} // namespace

TranslationResponse SiliconFlowTranslationRuntime::translateStructuredSegments(
    const StructuredTranslationLayout& layout, const std::string& mode, const BackendRequest& request,
    const TranslationPromptContext& context, const StreamEventSink* events) const {
    BackendRequest segmentRequest = request;
    // Each line is sent with the languages found for the whole text, so the lines share one
    // language pair.
    segmentRequest.sourceLanguage =
        context.detectedSourceLanguage == "unknown" ? std::string("auto") : context.detectedSourceLanguage;
    segmentRequest.targetLanguage = context.resolvedTargetLanguage;

    std::vector<std::string> engineIds = requestedEngineIds(request);
    if (engineIds.empty())
        engineIds = {"official-google"};
    std::set<std::string> failed;
    std::map<std::string, EngineProgress> progress;
    std::vector<std::string> engineOrder; // result ids in the order they were first seen

    // With no segments this wraps around to the largest value, but then the loop body, the only
    // place it is compared, does not run.
    const std::size_t lastIndex = layout.segments.size() - 1;
    for (std::size_t i = 0; i < layout.segments.size(); ++i) {
        const StructuredTranslationLayout::Segment& segment = layout.segments[i];
        // An engine that failed on one line can no longer give a whole translation, so it gets no
        // further lines. A failed id that is no requested engine, such as the post-processing
        // model's, removes nothing here; its later results are skipped below.
        std::erase_if(engineIds, [&](const std::string& id) { return failed.contains(id); });
        if (engineIds.empty())
            break; // every engine has failed: the remaining lines are not sent at all

        segmentRequest.engineIds = engineIds;
        // The final `true` keeps `translate` from splitting the line again and from treating it as
        // a dictionary term. The call returns when the line is done, so lines are handled strictly
        // in order.
        const TranslationResponse response = translate(segment.text, mode, segmentRequest, true);
        if (!response.results)
            continue;
        for (const TranslationEngineResponse& result : *response.results) {
            // An id seen before keeps its progress; a new one starts with an empty result and a
            // count of zero.
            auto [entry, firstSeen] = progress.try_emplace(result.id);
            if (firstSeen) {
                engineOrder.push_back(result.id);
                if (events)
                    (*events)(startEvent(result.id, result.name, translatingPhase));
            }
            if (failed.contains(result.id))
                continue;
            EngineProgress& engine = entry->second;
            if (result.isAvailable && !result.translatedText.empty()) {
                ++engine.successCount;
                std::string rendering =
                    StructuredTranslationLayout::assemble(result.translatedText, segment.before, segment.prefix);
                // The text after the last content line belongs to no segment, so it is added to
                // the last rendering.
                if (i == lastIndex)
                    rendering += layout.tail;
                // Joined before `stored` is overwritten with this line's result, which would
                // otherwise lose the earlier lines.
                std::string soFar = engine.stored.translatedText + rendering;
                engine.stored = result;
                engine.stored.text = soFar;
                engine.stored.translatedText = std::move(soFar);
                if (events)
                    (*events)(textDeltaEvent(result.id, result.name, rendering, translatingPhase));
            } else {
                // An available result with an empty translation lands here too.
                failed.insert(result.id);
                engine.stored = result;
                engine.stored.translatedText.clear();
            }
        }
    }

    std::vector<TranslationEngineResponse> finalResults;
    finalResults.reserve(engineOrder.size());
    for (const std::string& id : engineOrder) {
        const EngineProgress& engine = progress.at(id);
        // An engine must have succeeded on every line. With three lines and one response lacking
        // the engine, its count is 2 and its partial text becomes a failure. An unavailable result
        // keeps its own status text.
        if (engine.stored.isAvailable && engine.successCount != layout.segments.size())
            finalResults.push_back(segmentFailureResult(engine.stored));
        else
            finalResults.push_back(engine.stored);
    }
    if (events)
        for (const auto& result : finalResults)
            (*events)(resultEvent(result));

    // The post-processed text leads when it is whole; else the first engine with a whole translation.
    const TranslationEngineResponse* main = nullptr;
    for (const auto& result : finalResults)
        if (result.isAvailable && result.id == postProcessModel.id && main == nullptr)
            main = &result;
    std::size_t availableCount = 0;
    for (const auto& result : finalResults) {
        if (!result.isAvailable)
            continue;
        ++availableCount;
        if (main == nullptr)
            main = &result;
    }

    TranslationResponse response;
    // `main` points into `finalResults`, so its text is copied before the list is moved into the
    // response below.
    response.translatedText = main ? main->translatedText : std::string();
    response.statusText =
        availableCount > 0 ? "已完成 " + std::to_string(availableCount) + " 个翻译结果。" : std::string("翻译失败。");
    response.engineResults = finalResults;
    response.results = std::move(finalResults);
    return response;
}

} // namespace norvale
