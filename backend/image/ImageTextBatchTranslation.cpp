// The image texts' translation: the Youdao tagged batch with its retry and fallback, or text by text.
#include "backend/image/ImageTextBatchTranslation.h"

#include "backend/DebugLog.h"
#include "backend/engines/CredentialLookup.h"
#include "backend/prompting/KeywordReplacementRules.h"
#include "backend/prompting/LanguageRouting.h"
#include "backend/prompting/SegmentTags.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <chrono>
#include <thread>

namespace norvale {
namespace {

// Translates the texts found in an image and turns failed requests into failure responses, so one
// bad text does not cost the others their result. With Youdao as the sole engine, the texts are
// cleaned, joined into one tagged request and split again by segment; segments that come back
// empty are requested singly. With other selections each text takes its own trip through the
// runtime. Responses are matched to texts by position alone, so every step has to keep the order.
constexpr const char* youdaoEngineId = "youdao-nmt";
constexpr const char* youdaoEngineName = "有道翻译";
// Blocks the calling thread, once for each request that is rate limited.
constexpr auto rateLimitPause = std::chrono::milliseconds(1200);

bool isRateLimited(const EngineRuntimeError& error) {
    return error.kind() == EngineRuntimeError::Kind::youdaoError && error.errorCode() == "411";
}

// Collapses each whitespace run, line breaks included, into one space, so "a\n  b " becomes "a b"
// and no text brings line breaks of its own into the tagged batch. The pattern is static and so is
// built once, on the first call.
std::string cleanText(const std::string& text) {
    static const Regex whiteSpaceRun("\\s+");
    return trimWhitespace(whiteSpaceRun.replaceAll(text, " "));
}

// Combines the routing already resolved for the batch with the request's scene and keyword
// settings. The same context serves the batch request, the single fallback requests and the final
// keyword replacements, so all segments share one language pair.
TranslationPromptContext youdaoContext(const std::string& mode, const LanguageRouting& routing,
                                       const BackendRequest& request) {
    TranslationPromptContext context;
    context.mode = mode;
    context.sourceLanguage = routing.sourceLanguagePreference;
    context.detectedSourceLanguage = routing.detectedSourceLanguage;
    context.targetLanguage = routing.targetLanguagePreference;
    context.resolvedTargetLanguage = routing.resolvedTargetLanguage;
    context.firstLanguage = routing.firstLanguage;
    context.secondLanguage = routing.secondLanguage;
    context.commonLanguages = routing.commonLanguages;
    // An absent or blank scene name or prompt falls back to a general default.
    context.sceneName = trimmedNonEmpty(request.sceneName).value_or("通用表达");
    context.scenePrompt = trimmedNonEmpty(request.scenePrompt).value_or("准确翻译原文，保留格式，表达自然清晰。");
    context.keywordReplacements = trimmedNonEmpty(request.keywordReplacements).value_or("");
    context.postPrompt = trimWhitespace(request.postPrompt.value_or(""));
    context.operation = "translate";
    context.rewriteLevel = "light";
    return context;
}

// One Youdao request, sent once more after a pause when Youdao answers that it is rate limited.
// Throws the first other error, or the retry's error.
std::string requestWithRetry(const SiliconFlowTranslationRuntime& runtime, const std::string& text,
                             const TranslationPromptContext& context, const YoudaoCredentials& credentials,
                             std::size_t sourceCount) {
    try {
        return runtime.requestYoudaoTranslation(text, context, credentials.appKey, credentials.appSecret);
    } catch (const EngineRuntimeError& error) {
        // Other errors leave at once; only a rate limit continues to the pause and the second
        // attempt.
        if (!isRateLimited(error))
            throw;
    }
    debugLog("[image-translate] engine=youdao outcome=rate_limited retry=1 source_count=" +
             std::to_string(sourceCount));
    std::this_thread::sleep_for(rateLimitPause);
    // This call stands outside the try block, so a second rate limit is thrown to the caller and
    // does not start another round.
    return runtime.requestYoudaoTranslation(text, context, credentials.appKey, credentials.appSecret);
}

std::vector<TranslationResponse> youdaoFailures(std::size_t count, const std::string& status) {
    return std::vector<TranslationResponse>(count,
                                            makeSegmentFailureResponse(youdaoEngineId, youdaoEngineName, status));
}

} // namespace

TranslationResponse youdaoSegmentResponse(const std::string&, const std::string& segmentAnswer,
                                          const TranslationPromptContext& context) {
    // Replacements run before the trim and the empty check, so a segment whose whole text is
    // replaced by nothing is reported as a failure rather than as an empty success.
    std::string text = trimWhitespace(applyKeywordReplacements(segmentAnswer, context.keywordReplacements));
    if (text.empty())
        return makeSegmentFailureResponse(youdaoEngineId, youdaoEngineName, "有道未返回对应段落译文。");
    return makeSegmentSuccessResponse(youdaoEngineId, youdaoEngineName, text);
}

std::vector<TranslationResponse> translateYoudaoImageBatch(const std::vector<std::string>& texts,
                                                           const std::string& mode, const BackendRequest& request,
                                                           const SiliconFlowTranslationRuntime& runtime) {
    const std::size_t count = texts.size();
    const std::string sourceCount = std::to_string(count);
    std::optional<YoudaoCredentials> credentials = resolveYoudaoCredentials(request);
    // Without credentials no request is made, and every text gets the same failure.
    if (!credentials) {
        debugLog("[image-translate] engine=youdao outcome=missing_credentials source_count=" + sourceCount);
        return youdaoFailures(count, EngineRuntimeError::missingYoudaoCredentials().errorDescription());
    }

    std::vector<std::string> cleanTexts;
    for (const std::string& text : texts)
        cleanTexts.push_back(cleanText(text));
    const std::string batchInput = makeSegmentTaggedText(cleanTexts);
    // The languages are resolved once from the joined input, so a short text is not routed on its
    // own.
    const LanguageRouting routing = resolveLanguageRouting(request, batchInput);
    const TranslationPromptContext context = youdaoContext(mode, routing, request);

    // An error that escapes this block fails the whole batch. That covers the batch request and
    // its retry, but not the single requests, which have their own handler.
    try {
        std::string answer = requestWithRetry(runtime, batchInput, context, *credentials, count);
        std::vector<std::string> segments = stripSegmentTags(answer, static_cast<int>(count));

        std::size_t fallbackCount = 0;
        // Both bounds are checked, since the number of segments comes from splitting the answer.
        for (std::size_t index = 0; index < segments.size() && index < count; ++index) {
            if (!trimWhitespace(segments[index]).empty())
                continue;
            ++fallbackCount;
            try {
                // The text is sent alone and without tags, so the answer is used as it is. This
                // request has its own retry: a batch with three empty segments can send up to
                // eight requests, two for the batch and two for each segment.
                segments[index] = requestWithRetry(runtime, cleanTexts[index], context, *credentials, 1);
            } catch (const std::exception&) {
                // The error is swallowed on purpose: the empty segment becomes a failure response
                // below, while the segments already translated are kept.
                segments[index].clear();
            }
        }
        if (fallbackCount > 0)
            debugLog("[image-translate] engine=youdao outcome=batch_fallback fallback_count=" +
                     std::to_string(fallbackCount) + " source_count=" + sourceCount);

        std::size_t translated = 0;
        // Adds 1 for each non-empty segment. The count is only for the log and is taken before the
        // keyword replacements.
        for (const std::string& segment : segments)
            translated += !segment.empty();
        debugLog("[image-translate] engine=youdao outcome=success source_count=" + sourceCount +
                 " translated_count=" + std::to_string(translated) + " target=" + routing.resolvedTargetLanguage);

        std::vector<TranslationResponse> responses;
        // One response per text depends on stripSegmentTags returning at least count segments.
        for (std::size_t index = 0; index < count && index < segments.size(); ++index)
            responses.push_back(youdaoSegmentResponse(texts[index], segments[index], context));
        return responses;
    } catch (const std::exception& error) {
        const auto* runtimeError = dynamic_cast<const EngineRuntimeError*>(&error);
        // The code is read only for errors of the Youdao kind; others are logged as "unknown".
        std::string code = runtimeError != nullptr && runtimeError->kind() == EngineRuntimeError::Kind::youdaoError
                               ? runtimeError->errorCode()
                               : "unknown";
        debugLog("[image-translate] engine=youdao outcome=error code=" + code + " source_count=" + sourceCount +
                 " target=" + routing.resolvedTargetLanguage);
        return youdaoFailures(count, error.what());
    }
}

std::vector<TranslationResponse> translateImageBatch(const std::vector<std::string>& texts, const std::string& mode,
                                                     const BackendRequest& request,
                                                     const SiliconFlowTranslationRuntime& runtime) {
    std::vector<std::string> trimmed;
    for (const std::string& text : texts)
        trimmed.push_back(trimWhitespace(text));
    // Returns before the engines are resolved, so an empty list does no further work.
    if (trimmed.empty())
        return {};

    std::vector<TranslationEngineSelection> selections = runtime.resolveEngineSelections(request);
    // Youdao next to a second engine does not qualify: those texts go through the runtime one by
    // one.
    if (selections.size() == 1 && selections.front().is<TranslationEngineSelection::Youdao>())
        return translateYoudaoImageBatch(trimmed, mode, request, runtime);

    std::vector<TranslationResponse> responses;
    for (const std::string& text : trimmed) {
        // The try block sits inside the loop so that an error fails only its own text and the next
        // one is still translated.
        try {
            responses.push_back(runtime.translate(text, mode, request, false));
        } catch (const std::exception& error) {
            responses.push_back(makeSegmentFailureResponse("translation", "翻译服务", error.what()));
        }
    }
    return responses;
}

} // namespace norvale
