// The engine jobs of "translate": one blocking call per engine, every outcome one engine result.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "backend/engines/CredentialLookup.h"
#include "backend/engines/EngineClientCalls.h"
#include "backend/engines/EngineResultShapes.h"
#include "backend/engines/ProviderPresets.h"
#include "backend/engines/StreamedModelAnswer.h"
#include "backend/engines/TranslationStreamEvents.h"
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/prompting/DictionaryMode.h"
#include "backend/prompting/KeywordReplacementRules.h"
#include "backend/prompting/OnlineModelCalls.h"
#include "backend/prompting/TranslationGlossary.h"
#include "common/text/TextUtilities.h"

#include <functional>

namespace norvale {

namespace {

using RuntimeError = SiliconFlowTranslationRuntime::RuntimeError;

// Turns each selected engine into a job that yields one TranslationEngineResponse. makeEngineJob
// copies the inputs into a closure; when that runs, it calls the engine's run method, which checks
// its preconditions, prepares the call and, for the outside services, works inside failureAsResult
// so that an exception becomes a result. The language-model engines share runModelEngine and the
// two local tiers share runLocalEngine. Streaming is not a parameter: EngineEventScope::current()
// gives an event sink inside a streaming job and null elsewhere, so it is read while the job runs,
// not when it is built.
constexpr const char* translationOnlyRefusal = "该服务只支持翻译，请选择 DeepSeek、本地模型或其他大模型服务进行润色。";
constexpr const char* unrecognisedEngineMessage = "无法识别这个翻译模型，请检查服务配置。";

// The public base addresses of the general model services, for configurations without a base URL.
constexpr const char* openAIBaseURL = "https://api.openai.com/v1";
constexpr const char* anthropicBaseURL = "https://api.anthropic.com/v1";
constexpr const char* openRouterBaseURL = "https://openrouter.ai/api/v1";

// The finished text of a translation: the keyword rules applied; nothing left fails with `emptyMessage`.
std::string finishedText(const std::string& answer, const TranslationPromptContext& context,
                         const std::string& emptyMessage) {
    // The emptiness test comes after the rules, so it judges the text the user would get and not
    // the raw answer.
    std::string text = applyKeywordReplacements(answer, context.keywordReplacements);
    if (text.empty())
        throw RuntimeError::invalidResponse(emptyMessage);
    return text;
}

// What sets the general model engines apart once their checks have passed: the messages they fail
// with when an answer leaves nothing usable, and whether a streamed exact-match shortcut gets the
// keyword rules (the OpenAI-compatible engine's does; a blocking translation's always does).
struct ModelEngineChoices {
    // Used when parseFinal gives no text or an empty one.
    std::string emptyParsed;
    // Used when nothing is left after the keyword rules, for a shortcut as well as for a model
    // answer.
    std::string emptyTranslation;
    // Used when no entry could be parsed or the entries could not be formatted.
    std::string emptyDictionary;
    // Matters only while streaming; false then returns the shortcut unaltered and without the
    // emptiness check.
    bool replacesInStreamedShortcut;
};

// Whether a streaming job announces a dictionary lookup with a "start" line before its one blocking
// request. The Anthropic-style and OpenRouter lookups show nothing until their result.
enum class LookupStart { announced, silent };

// The shared path of the language-model engines once their checks have passed: the dictionary lookup
// for a term, else the shortcut or one model call, parsed and finished. Throws on any failure. Inside
// a streaming job the translation streams its pieces.
TranslationEngineResponse runModelEngine(const ModelPreset& preset, const std::string& text,
                                         const std::optional<std::string>& dictionaryTerm,
                                         const TranslationPromptContext& context, const ModelSender& send,
                                         const ModelEngineChoices& choices, LookupStart lookupStart) {
    const LockedEventSink* events = EngineEventScope::current();
    // A dictionary term takes precedence: this branch returns or throws, and never reads text or
    // context.
    if (dictionaryTerm) {
        const ModelCall call = makeDictionaryLookupModelCall(preset, *dictionaryTerm);
        if (events && lookupStart == LookupStart::announced)
            events->emit(startEvent(preset.id, preset.name, lookingUpPhase));
        // Empty callbacks make the sender take its blocking path even inside a streaming job,
        // because the entries are parsed from the whole answer.
        ModelAnswer answer = send(call, {}, {});
        std::vector<DictionaryEntry> entries = DictionaryMode::parseEntries(answer.text, *dictionaryTerm);
        std::optional<std::string> formatted = DictionaryMode::formatEntries(*dictionaryTerm, entries);
        // Both checks are needed: formatted is dereferenced below, and an empty entry list must
        // fail even if the formatter still produced some text.
        if (entries.empty() || !formatted)
            throw RuntimeError::invalidResponse(choices.emptyDictionary);
        TranslationEngineResponse result =
            translationResult(preset.id, preset.name, std::move(*formatted), std::move(answer.reasoning));
        result.resultKind = "dictionary";
        // Moved only now, after formatEntries has read the entries and the emptiness check is
        // done.
        result.dictionaryEntries = std::move(entries);
        return result;
    }
    // Written before the shortcut is tried, so a shortcut's delta line also follows a start line.
    if (events)
        events->emit(startEvent(preset.id, preset.name, generatingPhase));
    // An exact match answers the request without calling the model, so the sender is not used and
    // the result carries no reasoning.
    if (auto shortcut = exactMatchTranslation(text, context)) {
        // The delta holds the shortcut before any keyword rules; where the rules are applied
        // below, the final text can differ from the piece already shown.
        if (events)
            events->emit(textDeltaEvent(preset.id, preset.name, *shortcut, generatingPhase));
        // With a sink and the flag false, the raw shortcut is the result. With a sink and the flag
        // true, or with no sink whatever the flag, control goes on to finishedText, which can
        // still fail with emptyTranslation.
        if (events && !choices.replacesInStreamedShortcut)
            return translationResult(preset.id, preset.name, *shortcut);
        return translationResult(preset.id, preset.name, finishedText(*shortcut, context, choices.emptyTranslation));
    }
    const ModelCall call = makeTranslationModelCall(preset, text, context, 0);
    // Filled only inside a streaming job, so this one optional decides both how the request is
    // sent and whether finish is called after parsing.
    std::optional<StreamedModelAnswer> streamed;
    if (events)
        streamed.emplace(*events, preset.id, preset.name, call, generatingPhase);
    ModelAnswer answer = streamed ? streamed->send(send) : send(call, {}, {});
    // The result is parsed from the complete answer in both modes; pieces already streamed do not
    // feed into it.
    std::optional<std::string> parsed = call.parseFinal(answer.text);
    if (!parsed || parsed->empty())
        throw RuntimeError::invalidResponse(choices.emptyParsed);
    // Reached only once parsing has given usable text, since an unusable answer throws above.
    // finish receives the text before the keyword rules, which apply to the result alone.
    if (streamed)
        streamed->finish(*parsed);
    return translationResult(preset.id, preset.name, finishedText(*parsed, context, choices.emptyTranslation),
                             std::move(answer.reasoning));
}

// Inside a streaming job, writes that the engine begins a phase; elsewhere nothing. A line that
// cannot be written ends the engine with that error.
void announceStart(const std::string& id, const std::string& name, const char* phase) {
    if (const LockedEventSink* events = EngineEventScope::current())
        events->emit(startEvent(id, name, phase));
}

// The same for DeepL and Youdao, which answer in one piece: their start line is progress only, so
// one that cannot be written does not stop the translation.
void announceStartQuietly(const std::string& id, const std::string& name, const char* phase) {
    try {
        announceStart(id, name, phase);
    } catch (const std::exception&) {
    }
}

// Inside a streaming job, each piece of a streamed answer as one "delta" line; elsewhere no callback,
// so the client waits for the whole answer.
TextPieceCallback streamedPieces(const std::string& id, const std::string& name, const char* phase) {
    const LockedEventSink* events = EngineEventScope::current();
    if (!events)
        return {};
    // The callback owns copies of id and name but keeps bare pointers to the sink and the phase
    // text, so both must outlive it. Use it only within the streaming job that created it.
    return
        [events, id, name, phase](const std::string& piece) { events->emit(textDeltaEvent(id, name, piece, phase)); };
}

// The endpoint built from a configuration's base URL (blank counts as absent) or the service's default.
std::string configuredEndpoint(const BackendProviderConfig& config, const char* defaultBase,
                               std::optional<std::string> (*endpointOf)(const std::string&)) {
    // A base URL of nothing but spaces falls back to defaultBase. One with text in it gets no
    // second chance: if endpointOf can make no URL from it, the engine fails instead of quietly
    // sending the user's key to the default service.
    std::optional<std::string> url = endpointOf(trimmedNonEmpty(config.baseUrl).value_or(defaultBase));
    if (!url)
        throw RuntimeError::invalidURL();
    return *url;
}

// Runs `body`; whatever it throws becomes the failure result of the engine.
template <class Body>
TranslationEngineResponse failureAsResult(const std::string& id, const std::string& name, Body&& body,
                                          std::string (*describe)(const std::exception&) = nullptr) {
    // Only exceptions derived from std::exception are turned into results, so engine code run
    // through here must throw such types.
    try {
        return body();
    } catch (const std::exception& error) {
        // Without describe the user sees error.what(). describe is a plain function pointer, so a
        // lambda passed for it must capture nothing.
        return failureResult(id, name, describe ? describe(error) : std::string(error.what()));
    }
}

// Inside a streaming job the tier reports its status texts as "start" lines and its readable pieces
// as "delta" lines; the job writes the result.
TranslationEngineResponse runLocalEngine(const LocalBasicTranslationRuntime& tier, const std::string& text,
                                         const std::optional<std::string>& dictionaryTerm,
                                         const TranslationPromptContext& context) {
    const LockedEventSink* events = EngineEventScope::current();
    // With no sink the tier's whole-answer methods are used and no callbacks are built.
    if (!events) {
        if (dictionaryTerm)
            return tier.dictionaryResponse(*dictionaryTerm);
        return tier.translate(text, context);
    }
    // This callback and emitDelta capture locals by reference, so they are valid only until this
    // function returns and the tier must not keep them.
    const auto emitStatus = [&](const std::string& status) {
        events->emit(startEvent(tier.engineID, tier.engineName, status));
    };
    // A lookup gets the status callback alone, so no part of the dictionary entry is written as a
    // delta line.
    if (dictionaryTerm)
        return tier.streamDictionaryResponse(*dictionaryTerm, emitStatus);
    const auto emitDelta = [&](const std::string& piece) {
        events->emit(textDeltaEvent(tier.engineID, tier.engineName, piece, generatingPhase));
    };
    return tier.streamTranslate(text, context, emitStatus, emitDelta);
}

} // namespace

EngineCredentials EngineCredentials::lookUp(const BackendRequest& request) {
    // A credential that is not found just leaves its field empty. The failure is reported later,
    // and only for an engine that was selected and needs that key.
    EngineCredentials credentials;
    credentials.siliconFlow = resolveSiliconFlowAPIKey(request);
    credentials.deepL = resolveDeepLAPIKey(request);
    credentials.openAI = resolveOpenAIAPIKey(request);
    credentials.claude = resolveClaudeAPIKey(request);
    credentials.openRouter = resolveOpenRouterAPIKey(request);
    credentials.youdao = resolveYoudaoCredentials(request);
    return credentials;
}

// Takes a plain string for the key, because makeEngineJob has already dealt with the missing one.
// The sender passes no endpoint, which leaves the address to the runtime.
TranslationEngineResponse SiliconFlowTranslationRuntime::runSiliconFlowEngine(
    const ModelPreset& preset, const std::string& key, const std::string& text,
    const std::optional<std::string>& dictionaryTerm, const TranslationPromptContext& context) const {
    return failureAsResult(preset.id, preset.name, [&] {
        const ModelSender send = [&](const ModelCall& call, const TextPieceCallback& onDelta,
                                     const TextPieceCallback& onReasoning) {
            return sendChatCompletion(*this, call, key, std::nullopt, "SiliconFlow", onDelta, onReasoning);
        };
        return runModelEngine(preset, text, dictionaryTerm, context, send,
                              {"empty parsed model output", "empty translation", "empty dictionary output", false},
                              LookupStart::announced);
    });
}

// Gives the same failure shape as a thrown missing-key error, but without throwing and without a
// runtime object, so the job for this case needs to copy only the preset.
TranslationEngineResponse SiliconFlowTranslationRuntime::missingKeyEngineResponse(const ModelPreset& preset) {
    return failureResult(preset.id, preset.name, RuntimeError::missingAPIKey().errorDescription());
}

TranslationEngineResponse SiliconFlowTranslationRuntime::runDeepLEngine(const BackendProviderConfig& config,
                                                                        const std::optional<std::string>& key,
                                                                        const std::string& text,
                                                                        const TranslationPromptContext& context) const {
    const std::string name = providerDisplayName(config, "DeepL");
    // Tested before the key, so a polish request without a DeepL key gets the refusal and not the
    // missing-key message.
    if (context.isPolish())
        return refusalResult(config.id, name, translationOnlyRefusal);
    return failureAsResult(config.id, name, [&] {
        if (!key)
            throw RuntimeError::missingDeepLAPIKey();
        // Comes after the key check, so a missing key yields a failure with no start line before
        // it.
        announceStartQuietly(config.id, name, translatingPhase);
        std::string answer = sendDeepLTranslation(*this, text, context, *key);
        return translationResult(config.id, name, finishedText(answer, context, "empty DeepL translation"));
    });
}

TranslationEngineResponse SiliconFlowTranslationRuntime::runOpenAICompatibleEngine(
    const BackendProviderConfig& config, const std::optional<std::string>& key, const std::string& text,
    const std::optional<std::string>& dictionaryTerm, const TranslationPromptContext& context) const {
    // Not const, because enableThinking may be cleared below. An unset enableReasoning counts as
    // false, so only an explicit true keeps the value the preset came with.
    ModelPreset preset = modelPresetFromConfig(config, "OpenAI API 兼容", "gpt-4o-mini");
    // An OpenAI-compatible request carries a thinking switch only when the user turned reasoning on.
    if (!config.enableReasoning.value_or(false))
        preset.enableThinking = std::nullopt;
    return failureAsResult(preset.id, preset.name, [&] {
        if (!key)
            throw RuntimeError::missingOpenAPIKey();
        // Resolved before runModelEngine writes its start line, so an unusable base URL, like a
        // missing key, fails without announcing anything.
        const std::string endpoint = configuredEndpoint(config, openAIBaseURL, &chatCompletionsEndpoint);
        const ModelSender send = [&](const ModelCall& call, const TextPieceCallback& onDelta,
                                     const TextPieceCallback& onReasoning) {
            return sendChatCompletion(*this, call, *key, endpoint, "OpenAI API 兼容", onDelta, onReasoning);
        };
        return runModelEngine(
            preset, text, dictionaryTerm, context, send,
            {"empty parsed model output", "empty OpenAI-compatible translation", "empty dictionary output", true},
            LookupStart::announced);
    });
}

TranslationEngineResponse SiliconFlowTranslationRuntime::runClaudeEngine(
    const BackendProviderConfig& config, const std::optional<std::string>& key, const std::string& text,
    const std::optional<std::string>& dictionaryTerm, const TranslationPromptContext& context) const {
    // Built outside failureAsResult because even a failure result takes its id and name from the
    // preset.
    const ModelPreset preset = modelPresetFromConfig(config, "Claude API 兼容", "");
    return failureAsResult(preset.id, preset.name, [&] {
        if (!key)
            throw RuntimeError::missingClaudeAPIKey();
        const std::string endpoint = configuredEndpoint(config, anthropicBaseURL, &claudeMessagesEndpoint);
        // The sender has the same shape as the chat-completions ones, so runModelEngine needs no
        // knowledge of which kind of request goes out. It captures by reference, which holds
        // because runModelEngine finishes with it before returning.
        const ModelSender send = [&](const ModelCall& call, const TextPieceCallback& onDelta,
                                     const TextPieceCallback& onReasoning) {
            return sendClaudeMessage(*this, call, *key, endpoint, onDelta, onReasoning);
        };
        // The silent setting affects the dictionary lookup only; a streamed translation still
        // writes its start line.
        return runModelEngine(
            preset, text, dictionaryTerm, context, send,
            {"empty parsed Claude output", "empty Claude translation", "empty Claude dictionary output", false},
            LookupStart::silent);
    });
}

TranslationEngineResponse SiliconFlowTranslationRuntime::runOpenRouterEngine(
    const BackendProviderConfig& config, const std::optional<std::string>& key, const std::string& text,
    const std::optional<std::string>& dictionaryTerm, const TranslationPromptContext& context) const {
    const ModelPreset preset = modelPresetFromConfig(config, "OpenRouter", "");
    return failureAsResult(preset.id, preset.name, [&] {
        if (!key)
            throw RuntimeError::missingOpenRouterAPIKey();
        const std::string endpoint = configuredEndpoint(config, openRouterBaseURL, &chatCompletionsEndpoint);
        // Goes through the same chat-completions call as the OpenAI-compatible engine; only the
        // key, endpoint and label differ.
        const ModelSender send = [&](const ModelCall& call, const TextPieceCallback& onDelta,
                                     const TextPieceCallback& onReasoning) {
            return sendChatCompletion(*this, call, *key, endpoint, "OpenRouter", onDelta, onReasoning);
        };
        return runModelEngine(
            preset, text, dictionaryTerm, context, send,
            {"empty parsed model output", "empty OpenRouter translation", "empty dictionary output", false},
            LookupStart::silent);
    });
}

TranslationEngineResponse
SiliconFlowTranslationRuntime::runOfficialGoogleEngine(const std::string& text, const TranslationPromptContext& context,
                                                       const BackendRequest& request) const {
    const std::string id = "official-google", name = "Google 翻译";
    if (context.isPolish())
        return refusalResult(id, name, translationOnlyRefusal);
    return failureAsResult(
        id, name,
        [&] {
            // Unlike the quiet start of DeepL and Youdao, a line that cannot be written ends this
            // engine before any request is made.
            announceStart(id, name, translatingPhase);
            // Looked up after the start line, so with no address configured a streaming job shows
            // a start and then the failure.
            std::optional<std::string> endpoint = officialGoogleEndpoint();
            if (!endpoint)
                throw RuntimeError::invalidURL();
            // The pieces go out as they arrive, before the keyword rules; only the returned whole
            // text passes through finishedText.
            std::string answer = sendOfficialTranslation(*this, text, context, request, endpoint,
                                                         streamedPieces(id, name, translatingPhase));
            return translationResult(id, name, finishedText(answer, context, "empty official translation"));
        },
        [](const std::exception& error) { return officialErrorMessage(error); });
}

TranslationEngineResponse SiliconFlowTranslationRuntime::runOfficialDeepSeekEngine(
    const std::string& text, const std::optional<std::string>& dictionaryTerm, const TranslationPromptContext& context,
    const BackendRequest& request) const {
    // There is no polish refusal here, unlike the Google and Youdao engines: a polish context goes
    // on to the service with its text.
    const std::string id = "official-deepseek-v4", name = "DeepSeek V4";
    if (dictionaryTerm)
        return failureAsResult(id, name, [&] {
            announceStart(id, name, lookingUpPhase);
            // Returned as it comes, without finishedText, so no keyword rules are applied to the
            // lookup here.
            return officialDictionaryLookup(*this, *dictionaryTerm, request);
        });
    return failureAsResult(id, name, [&] {
        announceStart(id, name, generatingPhase);
        std::string answer = sendOfficialTranslation(*this, text, context, request, std::nullopt,
                                                     streamedPieces(id, name, generatingPhase));
        return translationResult(id, name, finishedText(answer, context, "empty official translation"));
    });
}

TranslationEngineResponse
SiliconFlowTranslationRuntime::runYoudaoEngine(const std::string& text, const TranslationPromptContext& context,
                                               const std::optional<YoudaoCredentials>& credentials) const {
    const std::string id = "youdao-nmt", name = "有道翻译";
    // Polish is refused before the credentials are looked at, in the same order as for DeepL.
    if (context.isPolish())
        return refusalResult(id, name, translationOnlyRefusal);
    return failureAsResult(id, name, [&] {
        if (!credentials)
            throw RuntimeError::missingYoudaoCredentials();
        // Follows the credentials check, so the dereference below is covered and a missing pair
        // produces no start line.
        announceStartQuietly(id, name, translatingPhase);
        std::string answer = sendYoudaoTranslation(*this, text, context, *credentials);
        return translationResult(id, name, finishedText(answer, context, "empty Youdao translation"));
    });
}

TranslationEngineResponse
SiliconFlowTranslationRuntime::runLocalBasicEngine(const std::string& text,
                                                   const std::optional<std::string>& dictionaryTerm,
                                                   const TranslationPromptContext& context) {
    // The two local engines differ only in the tier object handed over, which also supplies the id
    // and name for the event lines.
    return runLocalEngine(LocalBasicTranslationRuntime::basic(), text, dictionaryTerm, context);
}

TranslationEngineResponse
SiliconFlowTranslationRuntime::runLocalAdvancedEngine(const std::string& text,
                                                      const std::optional<std::string>& dictionaryTerm,
                                                      const TranslationPromptContext& context) {
    return runLocalEngine(LocalBasicTranslationRuntime::advanced(), text, dictionaryTerm, context);
}

TranslationEngineResponse SiliconFlowTranslationRuntime::unavailableEngineResponse(const std::string& id,
                                                                                   const std::string& name) {
    return refusalResult(id, name, unrecognisedEngineMessage);
}

// Chooses the run method by the kind of selection and returns a closure for it; no engine work is
// done here. The returned job may run after this runtime, the selection and the inputs are gone.
EngineJob SiliconFlowTranslationRuntime::makeEngineJob(const TranslationEngineSelection& selection,
                                                       const EngineJobInputs& inputs) const {
    using Selection = TranslationEngineSelection;
    // These names are references, but capturing one by value copies the object behind it:
    // [runtime, text] stores a whole runtime and a whole string. Capturing by reference instead
    // would tie the job to the caller's objects.
    const SiliconFlowTranslationRuntime& runtime = *this;
    const std::string& text = inputs.text;
    const std::optional<std::string>& term = inputs.dictionaryTerm;
    const TranslationPromptContext& context = inputs.context;
    const EngineCredentials& keys = inputs.credentials;
    // Every job owns copies of its inputs (and of the runtime), so jobs share nothing while they run.
    if (selection.is<Selection::SiliconFlow>()) {
        const ModelPreset& preset = selection.as<Selection::SiliconFlow>().preset;
        // Must come before the next return, whose capture list dereferences the key while the job
        // is being built, not when it runs.
        if (!keys.siliconFlow)
            return [preset] { return missingKeyEngineResponse(preset); };
        return [runtime, preset, key = *keys.siliconFlow, text, term, context] {
            return runtime.runSiliconFlowEngine(preset, key, text, term, context);
        };
    }
    // The key is copied as an optional and checked when the job runs. No term is passed, so DeepL
    // translates the text even when the request carries a dictionary term.
    if (selection.is<Selection::DeepL>())
        return [runtime, config = selection.as<Selection::DeepL>().config, key = keys.deepL, text, context] {
            return runtime.runDeepLEngine(config, key, text, context);
        };
    if (selection.is<Selection::OpenAPI>())
        return [runtime, config = selection.as<Selection::OpenAPI>().config, key = keys.openAI, text, term, context] {
            return runtime.runOpenAICompatibleEngine(config, key, text, term, context);
        };
    if (selection.is<Selection::Claude>())
        return [runtime, config = selection.as<Selection::Claude>().config, key = keys.claude, text, term, context] {
            return runtime.runClaudeEngine(config, key, text, term, context);
        };
    if (selection.is<Selection::OpenRouter>())
        return [runtime, config = selection.as<Selection::OpenRouter>().config, key = keys.openRouter, text, term,
                context] { return runtime.runOpenRouterEngine(config, key, text, term, context); };
    // The local run methods are static, so these two jobs copy no runtime and no credentials.
    if (selection.is<Selection::LocalBasic>())
        return [text, term, context] { return runLocalBasicEngine(text, term, context); };
    if (selection.is<Selection::LocalAdvanced>())
        return [text, term, context] { return runLocalAdvancedEngine(text, term, context); };
    // The request is copied only for the two official engines, which pass it on to their service
    // calls.
    if (selection.is<Selection::OfficialGoogle>())
        return [runtime, text, context, request = inputs.request] {
            return runtime.runOfficialGoogleEngine(text, context, request);
        };
    if (selection.is<Selection::OfficialDeepSeek>())
        return [runtime, text, term, context, request = inputs.request] {
            return runtime.runOfficialDeepSeekEngine(text, term, context, request);
        };
    if (selection.is<Selection::Youdao>())
        return
            [runtime, text, context, youdao = keys.youdao] { return runtime.runYoudaoEngine(text, context, youdao); };
    // Whatever matched no branch above is taken to be Unavailable, so a new kind of selection
    // needs its own branch before this line.
    const auto& unmatched = selection.as<Selection::Unavailable>();
    return [id = unmatched.id, name = unmatched.name] { return unavailableEngineResponse(id, name); };
}

} // namespace norvale
