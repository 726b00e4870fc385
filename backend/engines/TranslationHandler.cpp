// The "translate" handler: one request in, every engine's result side by side, the optional
// post-processing and reasoning passes, the main translation and the status line out.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "backend/DebugLog.h"
#include "backend/engines/EngineClientCalls.h"
#include "backend/engines/EngineResultShapes.h"
#include "backend/engines/StreamedModelAnswer.h"
#include "backend/engines/TranslationStreamEvents.h"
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
// The value is lowercased before the comparison, so entries here must be lower case.
constexpr std::array<std::string_view, 4> enabledFlagValues{"1", "true", "yes", "on"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    for (std::string_view item : list)
        if (item == value)
            return true;
    return false;
}

// The same list goes into both result fields: copied into the first, then moved into the second.
TranslationResponse makeResponse(std::string translatedText, std::string statusText,
                                 std::vector<TranslationEngineResponse> results) {
    TranslationResponse response;
    response.translatedText = std::move(translatedText);
    response.statusText = std::move(statusText);
    response.engineResults = results;
    response.results = std::move(results);
    return response;
}

// A single line of a structured text is never looked up as a term, even if it is one word, and
// neither is text to be polished.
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

// The preferred id wins wherever it stands in the list, then the first available result. When
// nothing is available, the first result's translation field is returned as it is, and an empty
// list gives an empty string.
std::string mainTranslation(const std::vector<TranslationEngineResponse>& results, const std::string& preferredId) {
    for (const auto& result : results)
        if (result.isAvailable && result.id == preferredId)
            return result.translatedText;
    for (const auto& result : results)
        if (result.isAvailable)
            return result.translatedText;
    return results.empty() ? std::string() : results.front().translatedText;
}

// The results of the passes count as well: two engines and the post-processing pass, all
// available, give "已完成 3 个翻译结果。".
std::string statusLine(const std::vector<TranslationEngineResponse>& results, bool isPolish) {
    std::size_t available = 0;
    for (const auto& result : results)
        available += result.isAvailable ? 1 : 0;
    const std::string work = isPolish ? "润色" : "翻译";
    if (available == 0)
        return work + "失败。";
    return "已完成 " + std::to_string(available) + " 个" + work + "结果。";
}

// Sends a pass's call to SiliconFlow; the answer comes back parsed. Nothing usable throws. With
// `streamed` the answer's pieces go out as that stream's lines.
ModelAnswer passAnswer(const SiliconFlowTranslationRuntime& runtime, const ModelCall& call, const std::string& key,
                       StreamedModelAnswer* streamed = nullptr) {
    // Captures by reference, which holds because the sender is used only while this function runs.
    const ModelSender send = [&](const ModelCall& sent, const TextPieceCallback& onDelta,
                                 const TextPieceCallback& onReasoning) {
        return sendChatCompletion(runtime, sent, key, std::nullopt, "SiliconFlow", onDelta, onReasoning);
    };
    // Without a stream both callbacks are empty, which asks for the whole answer at once.
    ModelAnswer answer = streamed ? streamed->send(send) : send(call, {}, {});
    // The final parse runs on the complete answer text, also when partial parses were already
    // streamed.
    std::optional<std::string> parsed = call.parseFinal(answer.text);
    // Both passes catch this and turn it into a failure result under their model's id.
    if (!parsed || parsed->empty())
        throw EngineRuntimeError::invalidResponse("empty parsed model output");
    // Has to come before the parsed text is moved out below, since it sends the part of that text
    // not yet streamed.
    if (streamed)
        streamed->finish(*parsed);
    answer.text = std::move(*parsed);
    return answer;
}

// What a job does when its result line cannot be written.
enum class UnwrittenResult {
    becomesFailure, // the engine's failure, whose own line is tried once more
    kept,           // the result stands as it is
};

// DeepL, Youdao, the local engines and the Anthropic-style and OpenRouter lookups show no streamed
// text, so their result stands whether its line was written or not; the streamed engines and the
// official service's lookup fail instead.
UnwrittenResult unwrittenResultRule(const TranslationEngineSelection& selection, bool isLookup) {
    using Selection = TranslationEngineSelection;
    const bool kept = selection.is<Selection::DeepL>() || selection.is<Selection::Youdao>() ||
                      selection.is<Selection::LocalBasic>() || selection.is<Selection::LocalAdvanced>() ||
                      (isLookup && (selection.is<Selection::Claude>() || selection.is<Selection::OpenRouter>()));
    return kept ? UnwrittenResult::kept : UnwrittenResult::becomesFailure;
}

// Writes an engine's finished result; a failure that cannot be written is still the result.
TranslationEngineResponse emitFinishedResult(const LockedEventSink& events, TranslationEngineResponse result,
                                             UnwrittenResult rule = UnwrittenResult::becomesFailure) {
    try {
        events.emit(resultEvent(result));
        return result;
    } catch (const std::exception& error) {
        // A failure, or a result whose rule is `kept`, needs no replacement, so no second line is
        // tried.
        if (!result.isAvailable || rule == UnwrittenResult::kept)
            return result;
        // The replacement carries the write error as its reason and takes the place of the
        // translation, so the main translation and the status line treat this engine as failed.
        TranslationEngineResponse failure = failureResult(result.id, result.name, error.what());
        // A second write error is swallowed so that the caller still gets a result to list.
        try {
            events.emit(resultEvent(failure));
        } catch (const std::exception&) {
        }
        return failure;
    }
}

// The streaming twin of a job: the engine code it runs writes its progress under the request's
// event lock, and its result follows as the engine's last line.
EngineJob streamingJob(EngineJob job, const LockedEventSink& events, UnwrittenResult rule) {
    // The job owns the wrapped job but only refers to the sink, so the sink must live until the
    // job has run.
    return [job = std::move(job), &events, rule] {
        TranslationEngineResponse result;
        {
            // The scope covers only the engine code; the closing brace ends it before the result
            // line is written through `events` directly.
            const EngineEventScope scope(events);
            result = job();
        }
        return emitFinishedResult(events, std::move(result), rule);
    };
}

TranslationResponse emptyInputResponse() {
    return makeResponse("", "请输入要翻译的文本。", {});
}

// Fills `layout` as well as answering: on true it holds the parsed layout. Polishing and modes
// outside the list return before any parsing and leave it untouched.
bool isStructuredInput(const std::string& text, const std::string& mode, const TranslationPromptContext& context,
                       std::optional<StructuredTranslationLayout>& layout) {
    if (context.isPolish() || !contains(structuredModes, mode))
        return false;
    layout = StructuredTranslationLayout::parse(text);
    return layout.has_value();
}

} // namespace

bool isEnvironmentFlagEnabled(const char* name) {
    // An unset variable gives a null pointer, from which no string may be built, so it is mapped
    // to an empty one and the flag reads as off. "TRUE" and "On" read as on.
    const char* value = std::getenv(name);
    return contains(enabledFlagValues, lowercased(value == nullptr ? "" : value));
}

// There are three outcomes: a translation, a failure result when anything inside throws, including
// a write to the stream, and nullopt when the keyword replacements leave no text, in which case
// the caller adds no result at all.
std::optional<TranslationEngineResponse> SiliconFlowTranslationRuntime::postProcessingPass(
    const std::string& text, const std::string& translation, const TranslationPromptContext& context,
    const std::string& siliconFlowKey, const LockedEventSink* events) const {
    try {
        const ModelCall call = makePostProcessModelCall(postProcessModel, text, translation, context);
        // Declared after `call`, to which it keeps a reference, so it is destroyed first. It stays
        // empty when there is no stream.
        std::optional<StreamedModelAnswer> streamed;
        if (events) {
            events->emit(startEvent(postProcessModel.id, postProcessModel.name, postProcessingPhase));
            streamed.emplace(*events, postProcessModel.id, postProcessModel.name, call, postProcessingPhase);
        }
        ModelAnswer answer = passAnswer(*this, call, siliconFlowKey, streamed ? &*streamed : nullptr);
        // Applied to the whole parsed answer after streaming has ended, so the deltas show the
        // text before the replacements and the result carries the text after them.
        std::string replaced = applyKeywordReplacements(answer.text, context.keywordReplacements);
        if (replaced.empty())
            return std::nullopt;
        return translationResult(postProcessModel.id, postProcessModel.name, std::move(replaced),
                                 std::move(answer.reasoning));
    } catch (const std::exception& error) {
        return failureResult(postProcessModel.id, postProcessModel.name, error.what());
    }
}

// Takes no sink: the answer is awaited whole and the caller writes its result line. An error
// becomes a failure result, so a failed review leaves the engines' translations in place.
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

namespace {

// Every engine on the whole text, side by side, then the passes, the main translation and the status.
// With `events` the jobs stream their lines and the passes write theirs after every job has returned.
TranslationResponse translateWithEngines(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                                         const std::string& mode, const BackendRequest& request,
                                         const TranslationPromptContext& context, bool isStructuredSegment,
                                         const LockedEventSink* events) {
    // Built once for all engines, and it lives until the parallel run has returned.
    EngineJobInputs inputs;
    inputs.text = text;
    inputs.context = context;
    inputs.request = request;
    inputs.credentials = EngineCredentials::lookUp(request);
    const std::vector<TranslationEngineSelection> selections = runtime.resolveEngineSelections(request);
    // One decision for the whole request: with a term set, the jobs are built for a lookup and
    // neither pass runs.
    inputs.dictionaryTerm = dictionaryTermFor(text, mode, context, isStructuredSegment);

    // Counts only: the log never holds the text itself.
    debugLog("[dictionary-mode] command=" + std::string(events ? "translate_stream" : "translate") + " mode=" + mode +
             " source_chars=" + std::to_string(graphemeCount(text)) + " lookup=" +
             (inputs.dictionaryTerm ? "true" : "false") + " engine_count=" + std::to_string(selections.size()));

    std::vector<EngineJobEntry> entries;
    entries.reserve(selections.size());
    for (std::size_t i = 0; i < selections.size(); ++i) {
        EngineJob job = runtime.makeEngineJob(selections[i], inputs);
        // Wrapped only for a stream. The lookup flag matters because it decides, for some engines,
        // whether an unwritten result line turns the result into a failure.
        if (events)
            job = streamingJob(std::move(job), *events,
                               unwrittenResultRule(selections[i], inputs.dictionaryTerm.has_value()));
        entries.push_back({i, std::move(job)});
    }
    // Blocks until the engines are done, so from here on the passes work on a complete list and
    // write to the stream one after the other.
    std::vector<TranslationEngineResponse> results = runtime.runEnginesInParallel(std::move(entries));

    const std::optional<std::size_t> firstUsable = firstUsableIndex(results);
    const std::optional<std::string>& siliconFlowKey = inputs.credentials.siliconFlow;
    // The passes need a translation to work on and a SiliconFlow key for their models. Polishing
    // and dictionary lookups go without them, whatever the request asks for.
    const bool passesMayRun = !context.isPolish() && !inputs.dictionaryTerm && firstUsable && siliconFlowKey;
    // Both passes refine the same engine translation, the one found before either pass ran.
    const std::string firstUsableTranslation = firstUsable ? results[*firstUsable].translatedText : std::string();

    if (passesMayRun && !context.postPrompt.empty()) {
        // A nullopt adds neither a list entry nor a result line. A failure result is added like
        // any other.
        if (auto result = runtime.postProcessingPass(text, firstUsableTranslation, context, *siliconFlowKey, events)) {
            if (events)
                *result = emitFinishedResult(*events, std::move(*result));
            // Second place, right behind the first engine: A, B becomes A, P, B. The position
            // exists because a usable result was found, so the list is not empty. The translation
            // handed to the review is a copy, so shifting the elements does not affect it.
            results.insert(results.begin() + 1, std::move(*result));
        }
    }
    // Either switch is enough: a request that leaves the field out or sets it to false still gets
    // the review when the environment flag is on. It does not depend on how post-processing went.
    if (passesMayRun &&
        (request.enableReasoning.value_or(false) || isEnvironmentFlagEnabled("NORVALE_ENABLE_REASONING"))) {
        results.push_back(runtime.reasoningReviewPass(text, firstUsableTranslation, context, *siliconFlowKey));
        if (events)
            events->emit(resultEvent(results.back()));
    }

    // The main text and the status are worked out in statements of their own because the list is
    // moved into the response afterwards. A usable post-processed text leads although it stands
    // second.
    std::string translatedText = mainTranslation(results, runtime.postProcessModel.id);
    std::string status = statusLine(results, context.isPolish());
    return makeResponse(std::move(translatedText), std::move(status), std::move(results));
}

} // namespace

TranslationResponse SiliconFlowTranslationRuntime::translate(const std::string& text, const std::string& mode,
                                                             const BackendRequest& request,
                                                             bool isStructuredSegment) const {
    // The trimmed text serves only as a test; the text goes on with its outer whitespace.
    if (!trimmedNonEmpty(text))
        return emptyInputResponse();

    const TranslationPromptContext context = makeTranslationPromptContext(text, mode, request);
    std::optional<StructuredTranslationLayout> layout;
    // The flag ends the recursion: `translateStructuredSegments` calls back into this method for
    // each line with it set, so a line goes straight to the engines.
    if (!isStructuredSegment && isStructuredInput(text, mode, context, layout))
        return translateStructuredSegments(*layout, mode, request, context);
    return translateWithEngines(*this, text, mode, request, context, isStructuredSegment, nullptr);
}

void SiliconFlowTranslationRuntime::translateStream(const std::string& text, const std::string& mode,
                                                    const BackendRequest& request, const StreamEventSink& sink) const {
    // Blank input still gets its done event, so the reader of the stream sees an end.
    if (!trimmedNonEmpty(text)) {
        sink(doneEvent(emptyInputResponse()));
        return;
    }
    const TranslationPromptContext context = makeTranslationPromptContext(text, mode, request);
    std::optional<StructuredTranslationLayout> layout;
    if (isStructuredInput(text, mode, context, layout)) {
        // The plain sink is enough here: each line is translated without events, so the engines
        // running in parallel write nothing and the segment loop emits from this thread alone.
        sink(doneEvent(translateStructuredSegments(*layout, mode, request, context, &sink)));
        return;
    }
    // Engines on the whole text write while others are still running, so they share one locked
    // sink. It is declared here so that it outlives the jobs that refer to it.
    const LockedEventSink events(sink);
    // The done event is built from the finished response, so it follows every engine's and pass's
    // lines, and by then no job is left that could write at the same time.
    sink(doneEvent(translateWithEngines(*this, text, mode, request, context, false, &events)));
}

} // namespace norvale
