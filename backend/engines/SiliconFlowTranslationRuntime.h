// The value every online engine operation runs on: the outside endpoints and the model preset table.
// It is also where the engine subsystem's shared types are reached, as nested names.
#pragma once

#include "backend/engines/EngineJob.h"
#include "backend/engines/EngineRuntimeError.h"
#include "backend/engines/ProviderWireRecords.h"
#include "backend/engines/TranslationEngineSelection.h"
#include "backend/prompting/LanguageRouting.h"
#include "backend/prompting/ModelCall.h"
#include "backend/prompting/ModelPreset.h"
#include "backend/prompting/StructuredTranslationLayout.h"
#include "backend/prompting/TranslationPromptContext.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

struct TranslationPromptContext;
struct BackendRequest;
class LockedEventSink;
struct TranslationStreamEvent;
using StreamEventSink = std::function<void(const TranslationStreamEvent&)>;

// A model's whole answer: its text and, when it gave any, its reasoning.
struct ModelAnswer {
    std::string text;
    std::optional<std::string> reasoning;
};

// Receives one piece of streamed text; an exception it throws ends the stream with that error.
using TextPieceCallback = std::function<void(const std::string& piece)>;

// Immutable after construction, so copies are shared freely between parallel engine jobs. Tests point
// the endpoint fields at loopback servers.
struct SiliconFlowTranslationRuntime {
    using ModelPreset = norvale::ModelPreset;
    using ModelCall = norvale::ModelCall;
    using LanguageRouting = norvale::LanguageRouting;
    using RuntimeError = EngineRuntimeError;
    using ChatMessage = norvale::ChatMessage;
    using ChatRequest = norvale::ChatRequest;
    using ClaudeMessageRequest = norvale::ClaudeMessageRequest;
    using OfficialTranslationRequest = norvale::OfficialTranslationRequest;
    using ChatResponse = norvale::ChatResponse;
    using ChatStreamChunk = norvale::ChatStreamChunk;
    using ReasoningDetail = norvale::ReasoningDetail;
    using OpenAIStreamError = norvale::OpenAIStreamError;
    using ClaudeMessageResponse = norvale::ClaudeMessageResponse;
    using ClaudeStreamEvent = norvale::ClaudeStreamEvent;
    using ClaudeStreamError = norvale::ClaudeStreamError;
    using DeepLResponse = norvale::DeepLResponse;
    using YoudaoResponse = norvale::YoudaoResponse;
    using OfficialTranslationStreamEvent = norvale::OfficialTranslationStreamEvent;
    using YoudaoCredentialFile = norvale::YoudaoCredentialFile;
    using TranslationEngineSelection = norvale::TranslationEngineSelection;

    std::optional<std::string> baseURL;      // SiliconFlow's chat-completions endpoint
    std::optional<std::string> youdaoURL;    // Youdao text translation
    std::optional<std::string> deeplFreeURL; // DeepL, keys ending ":fx"
    std::optional<std::string> deeplProURL;  // DeepL, paid keys
    std::vector<ModelPreset> translationModels;
    ModelPreset postProcessModel;
    ModelPreset reasoningModel;

    // The built-in endpoints and presets.
    SiliconFlowTranslationRuntime();

    // The body of an OpenAI-style chat request for `call`. The label "OpenRouter" turns the thinking
    // switch into OpenRouter's "reasoning" object; every other label sends "enable_thinking" and
    // "thinking_budget" as the preset sets them.
    static ChatRequest makeChatRequest(const ModelCall& call, const std::string& label, bool stream);

    // Streams an OpenAI-style chat completion to `endpoint`, else to `baseURL`. Text pieces go to
    // `onDelta` and reasoning pieces (trimmed) to `onReasoning` when given, in arrival order, on the
    // calling thread, which blocks until the stream ends; the preset's `timeout` is the idle time-out.
    // `label` names the service in errors ("SiliconFlow", "OpenAI API 兼容", "OpenRouter").
    // Throws RuntimeError (invalidURL before sending; server or providerServer for a status outside
    // 200-299 with the body's text or "<binary>"), the transport error (HttpError), the decoding error
    // of a payload, or the first error a callback threw. The API key goes only into the
    // Authorization header.
    ModelAnswer streamChatCompletion(const ModelCall& call, const std::string& apiKey,
                                     const std::optional<std::string>& endpoint, const std::string& label,
                                     const TextPieceCallback& onDelta, const TextPieceCallback& onReasoning = {}) const;

    // How many engine jobs of one request run at the same time; the others wait in list order.
    static constexpr std::size_t maximumParallelEngineJobs = 64;

    // Runs the jobs and returns one result per entry, ordered by ascending index. One job runs on the
    // calling thread; several run on up to maximumParallelEngineJobs worker threads of their own, and
    // the caller blocks until every job has returned (each job's request time-outs bound it). Jobs do
    // not throw; should one break that rule, the remaining queue is dropped and its error rethrown
    // here once the running jobs have returned.
    static std::vector<TranslationEngineResponse> runEnginesInParallel(std::vector<EngineJobEntry> entries);

    // The chat-completions endpoint of a configured base address: kept when it already ends in
    // "/chat/completions", else the base without surrounding "/" plus "/chat/completions". nullopt for a
    // blank base or one that gives no http or https address.
    static std::optional<std::string> chatCompletionsURL(const std::string& base);
    // The messages endpoint: kept when it ends in "/messages", else "/messages" after a "/v1" ending, else
    // "/v1/messages" appended.
    static std::optional<std::string> claudeMessagesURL(const std::string& base);

    // The same request as streamChatCompletion with "stream" false, waiting for the whole answer. The
    // answer is the first choice's message content, else its text, else the top-level content, else empty
    // (untrimmed); the reasoning is reasoningText of that message. Throws like streamChatCompletion, and
    // the decoding error of an answer that is not a chat answer.
    ModelAnswer requestChatCompletion(const ModelCall& call, const std::string& apiKey,
                                      const std::optional<std::string>& endpoint, const std::string& label) const;

    // The body of an Anthropic-style messages request for `call`; "thinking" only when the preset's
    // thinking switch is on.
    static ClaudeMessageRequest makeClaudeMessageRequest(const ModelCall& call, bool stream);

    // A blocking Anthropic-style messages call to `endpoint` (the caller forms it with claudeMessagesURL).
    // The answer joins the "text" blocks; the reasoning joins the thinking blocks' texts. Throws
    // providerServer labelled "Claude API 兼容" for a status outside 200-299, the transport error or the
    // decoding error. The key goes only into the x-api-key header.
    ModelAnswer requestClaudeMessage(const ModelCall& call, const std::string& apiKey,
                                     const std::string& endpoint) const;

    // The same request streamed: text pieces go to `onDelta`, thinking pieces to `onReasoning` (when
    // given), on the calling thread. Throws as requestClaudeMessage, an "error" event as invalidResponse,
    // or the first error a callback threw.
    ModelAnswer streamClaudeMessage(const ModelCall& call, const std::string& apiKey, const std::string& endpoint,
                                    const TextPieceCallback& onDelta, const TextPieceCallback& onReasoning = {}) const;

    // Streams a translation or polish through the official service to `endpoint` (else
    // officialTranslationURL), passing each piece to `onDelta` when given. The result is the "done" event's
    // text, else the joined pieces, trimmed. Throws invalidURL, officialError, officialRateLimited (429),
    // officialServer (other statuses), invalidResponse "empty official translation", the transport or the
    // decoding error, or the first error `onDelta` threw. The request's official client fields become
    // headers when not blank.
    std::string streamOfficialTranslation(const std::string& text, const TranslationPromptContext& context,
                                          const BackendRequest& request, const std::optional<std::string>& endpoint,
                                          const TextPieceCallback& onDelta = {}, double timeoutSeconds = 45) const;

    // A learner-dictionary lookup of `term` through the official service's chat endpoint; the answer text,
    // trimmed. Fails like streamOfficialTranslation, with invalidResponse "empty official dictionary output"
    // when nothing came.
    std::string streamOfficialChat(const std::string& term, const BackendRequest& request,
                                   const TextPieceCallback& onDelta = {}, double timeoutSeconds = 45) const;

    // DeepL: the free endpoint for keys ending ":fx", else the paid one; the first translation, trimmed.
    // Throws invalidURL, providerServer "DeepL", invalidResponse "empty DeepL response", the transport
    // or the decoding error. `timeoutSeconds` is the idle time-out.
    std::string requestDeepLTranslation(const std::string& text, const TranslationPromptContext& context,
                                        const std::string& apiKey, double timeoutSeconds = 25) const;

    // Youdao, signed (v3) with a fresh salt and the current time; the trimmed non-empty translations
    // joined by line feeds. Throws invalidURL, youdaoHTTP, youdaoError, invalidResponse "empty Youdao
    // response", the transport or the decoding error.
    std::string requestYoudaoTranslation(const std::string& text, const TranslationPromptContext& context,
                                         const std::string& appKey, const std::string& appSecret,
                                         double timeoutSeconds = 20) const;

    // ---- the "translate" handler and its engine jobs ----

    // Translates `text` (used as given; trimmed only to test for emptiness) with every engine the
    // request names, side by side, then runs the optional post-processing and reasoning passes on the
    // calling thread. Blocks until all have answered. Engine and pass failures are results inside the
    // reply; only the multi-segment driver's error is thrown. `isStructuredSegment` is set only by
    // that driver, for one line of a structured text.
    TranslationResponse translate(const std::string& text, const std::string& mode, const BackendRequest& request,
                                  bool isStructuredSegment) const;

    // The same pipeline as translate(), showing its progress as event lines through `sink`: each
    // engine's "start", "delta" and "result" lines while the engines run (several engines' lines
    // serialised by one lock per call), then the passes' lines, then one "done" line with the whole
    // reply. Throws the multi-segment driver's error or the sink's error for a line of its own.
    void translateStream(const std::string& text, const std::string& mode, const BackendRequest& request,
                         const StreamEventSink& sink) const;

    // Translates a structured text line by line through translate(), one growing translation per
    // engine; an engine that fails on a line is not asked again. With `events` each engine's "start"
    // (when it first answers), one "delta" per translated line and its final "result" are written
    // from the calling thread between the lines' runs, so no lock is needed. Throws what translate()
    // throws and the sink's error.
    TranslationResponse translateStructuredSegments(const StructuredTranslationLayout& layout, const std::string& mode,
                                                    const BackendRequest& request,
                                                    const TranslationPromptContext& context,
                                                    const StreamEventSink* events = nullptr) const;

    // One selection per requested engine id, in order; no id at all gives official Google. Pure.
    std::vector<TranslationEngineSelection> resolveEngineSelections(const BackendRequest& request) const;
    TranslationEngineSelection resolveEngineSelection(const std::string& engineId, const BackendRequest& request) const;
    // The preset under which a "siliconflow" configuration runs `engineId`.
    ModelPreset siliconFlowPreset(const BackendProviderConfig& config, const std::string& engineId) const;

    // The job of one selection, owning copies of the inputs it uses and of this runtime.
    EngineJob makeEngineJob(const TranslationEngineSelection& selection, const EngineJobInputs& inputs) const;

    // The jobs. Each blocks on its service and returns one result; none throws.
    TranslationEngineResponse runSiliconFlowEngine(const ModelPreset& preset, const std::string& key,
                                                   const std::string& text,
                                                   const std::optional<std::string>& dictionaryTerm,
                                                   const TranslationPromptContext& context) const;
    static TranslationEngineResponse missingKeyEngineResponse(const ModelPreset& preset);
    TranslationEngineResponse runDeepLEngine(const BackendProviderConfig& config, const std::optional<std::string>& key,
                                             const std::string& text, const TranslationPromptContext& context) const;
    TranslationEngineResponse runOpenAICompatibleEngine(const BackendProviderConfig& config,
                                                        const std::optional<std::string>& key, const std::string& text,
                                                        const std::optional<std::string>& dictionaryTerm,
                                                        const TranslationPromptContext& context) const;
    TranslationEngineResponse runClaudeEngine(const BackendProviderConfig& config,
                                              const std::optional<std::string>& key, const std::string& text,
                                              const std::optional<std::string>& dictionaryTerm,
                                              const TranslationPromptContext& context) const;
    TranslationEngineResponse runOpenRouterEngine(const BackendProviderConfig& config,
                                                  const std::optional<std::string>& key, const std::string& text,
                                                  const std::optional<std::string>& dictionaryTerm,
                                                  const TranslationPromptContext& context) const;
    TranslationEngineResponse runOfficialGoogleEngine(const std::string& text, const TranslationPromptContext& context,
                                                      const BackendRequest& request) const;
    TranslationEngineResponse runOfficialDeepSeekEngine(const std::string& text,
                                                        const std::optional<std::string>& dictionaryTerm,
                                                        const TranslationPromptContext& context,
                                                        const BackendRequest& request) const;
    TranslationEngineResponse runYoudaoEngine(const std::string& text, const TranslationPromptContext& context,
                                              const std::optional<YoudaoCredentials>& credentials) const;
    static TranslationEngineResponse runLocalBasicEngine(const std::string& text,
                                                         const std::optional<std::string>& dictionaryTerm,
                                                         const TranslationPromptContext& context);
    static TranslationEngineResponse runLocalAdvancedEngine(const std::string& text,
                                                            const std::optional<std::string>& dictionaryTerm,
                                                            const TranslationPromptContext& context);
    static TranslationEngineResponse unavailableEngineResponse(const std::string& id, const std::string& name);

    // The two passes after the engines, each one blocking SiliconFlow request. The post-processing
    // pass gives nothing when keyword replacements leave its answer empty; failures are results.
    // With `events` the post-processing pass streams its own "start" and "delta" lines.
    std::optional<TranslationEngineResponse> postProcessingPass(const std::string& text, const std::string& translation,
                                                                const TranslationPromptContext& context,
                                                                const std::string& siliconFlowKey,
                                                                const LockedEventSink* events = nullptr) const;
    TranslationEngineResponse reasoningReviewPass(const std::string& text, const std::string& translation,
                                                  const TranslationPromptContext& context,
                                                  const std::string& siliconFlowKey) const;
};

// Whether the environment variable holds "1", "true", "yes" or "on" in any letter case (untrimmed).
bool isEnvironmentFlagEnabled(const char* name);

} // namespace norvale
