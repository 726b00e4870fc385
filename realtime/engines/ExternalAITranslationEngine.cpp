// Requests to the user's own chat-completions service, their prompts and the clean-up of answers.
#include "realtime/engines/ExternalAITranslationEngine.h"

#include "common/CancellationError.h"
#include "common/ChatCompletionReply.h"
#include "common/JsonRecord.h"
#include "common/http/HttpClient.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "realtime/services/DebugLogger.h"

#include <set>

namespace norvale {
namespace {

using ExternalAIError = ExternalAITranslationEngine::ExternalAIError;

// The tag named here must stay the same as the one in translationPass, which exchange puts around
// the text and withoutTags removes from the answer.
constexpr std::string_view translationInstructions =
    "Translate the exact text inside <NV_TEXT> tags into natural Simplified Chinese.\n"
    "Return only the Chinese translation. Never repeat tags, source text, instructions, or examples.\n"
    "你是资深英译中译者。中文要自然、简洁、现代，不要逐词直译。\n"
    "Preserve brand names, user names, URLs, numbers, code, and emoji.";

// Ends without a line break because revisePrompt appends the user's trimmed prompt directly after
// the last colon. The tag must match revisionPass.
constexpr std::string_view revisionInstructions =
    "Revise the existing Simplified Chinese translation inside <NV_TRANSLATION> tags.\n"
    "Return only the revised Chinese text. Do not repeat tags, explanations, markdown, or alternatives.\n"
    "Preserve meaning, numbers, URLs, brand names, code, emoji, and named entities. Do not add facts.\n"
    "If no change is needed, return the original translation unchanged.\n"
    "后处理要求：";

// The two passes differ in their wrapping tags, log words and clean-up.
struct Pass {
    std::string_view openTag;
    std::string_view closeTag;
    // Both log texts end in "chars=", since the character count is appended to them directly.
    std::string_view requestLog;
    std::string_view responseLog;
    // The detail of the invalidResponse error that checkedAnswer throws when nothing is left after
    // the clean-up.
    std::string_view emptyDetail;
};

constexpr Pass translationPass{"<NV_TEXT>", "</NV_TEXT>",
                               "[external-ai] request chars=", "[external-ai] response chars=", "empty translation"};
constexpr Pass revisionPass{"<NV_TRANSLATION>", "</NV_TRANSLATION>", "[external-ai] postprocess_request chars=",
                            "[external-ai] postprocess_response chars=", "empty post-processed translation"};

// The checks both operations make before any request; the endpoint and trimmed model name.
struct CheckedConfiguration {
    std::string endpoint;
    std::string model;
};

// The checks run in the order address, model, key, and the first that fails decides the message
// the user sees.
CheckedConfiguration checkedConfiguration(const AIProviderConfiguration& configuration,
                                          const std::optional<std::string>& apiKey) {
    std::optional<std::string> endpoint = ExternalAITranslationEngine::endpointURL(configuration);
    if (!endpoint)
        throw ExternalAIError::invalidConfiguration("供应商地址无效。");
    std::string model = trimWhitespace(configuration.modelName);
    if (model.empty())
        throw ExternalAIError::invalidConfiguration("供应商模型名为空。");
    // Only the byok mode insists on a key. In other modes a missing or blank key is accepted, and
    // exchange then sends no Authorization header.
    if (configuration.accessMode == AIProviderAccessMode::byok && !trimmedNonEmpty(apiKey))
        throw ExternalAIError::invalidConfiguration("BYOK 模式需要填写 API Key。");
    return {std::move(*endpoint), std::move(model)};
}

// The scene, rules, glossary and knowledge blocks that follow the instructions of either prompt.
std::string contextBlocks(const TranslationContext& context, bool withNotes) {
    // The scene line is written in every case; the rules, glossary and knowledge blocks appear
    // only when something remains after trimming, so no heading stands without content.
    const TranslationSceneProfile& scene = context.scene;
    std::string blocks = "场景：" + scene.name + "。" + scene.summary;
    if (std::string rules = trimWhitespace(scene.systemPrompt); !rules.empty())
        blocks += "\n场景规则：" + rules;
    std::string glossary;
    for (const GlossaryEntry& entry : scene.glossary) {
        std::string source = trimWhitespace(entry.source);
        // An entry counts only with both sides filled in; a half-finished one is left out of the
        // prompt.
        std::string target = trimWhitespace(entry.target);
        if (source.empty() || target.empty())
            continue;
        if (!glossary.empty())
            glossary += "\n";
        // Source "GPU " with target "显卡" and note "硬件" becomes "- GPU -> 显卡（硬件）" in a revision
        // prompt and "- GPU -> 显卡" in a translation prompt, which is built without notes.
        glossary += "- " + source + " -> " + target;
        if (withNotes && trimmedNonEmpty(entry.note))
            glossary += "（" + entry.note + "）";
    }
    if (!glossary.empty())
        blocks += "\n术语表：\n" + glossary;
    if (std::string knowledge = trimWhitespace(context.customKnowledge); !knowledge.empty())
        blocks += "\n用户自定义行业知识：\n" + knowledge;
    return blocks;
}

// The text with an enclosing code fence (and the fence's language word) removed; unchanged when
// it does not begin with one.
std::string withoutCodeFence(std::string text) {
    // Looks at the very first characters, so the caller must trim the answer beforehand.
    if (!text.starts_with("```"))
        return text;
    // Both expressions are built once, on first use; the language makes that initialization safe
    // when several threads arrive together.
    static const Regex leadingFence("^```[a-zA-Z]*\\s*");
    static const Regex trailingFence("\\s*```\\z");
    // "```text\n你好\n```" first loses "```text\n", then "\n```", leaving "你好". Either step does
    // nothing when its pattern is absent, so a missing closing fence does no harm.
    return trailingFence.replaceAll(leadingFence.replaceAll(text, ""), "");
}

// Removes the tags wherever they occur and does not require a pair, so an answer that repeats only
// one of them is cleaned too.
std::string withoutTags(std::string_view text, const Pass& pass) {
    return replacingOccurrences(replacingOccurrences(text, pass.openTag, ""), pass.closeTag, "");
}

// Asked before a log line is put together, so that characters are not counted when logging is off.
bool logging() {
    return DebugLogger::shared().enabled();
}

// One request of either pass: the answer text as the service gave it, before any clean-up.
std::string exchange(const std::string& systemMessage, const std::string& text, const Pass& pass,
                     const std::string& model, const std::optional<std::string>& apiKey, const std::string& endpoint,
                     const std::stop_token& cancellation) {
    // The tags stand on lines of their own. A service that echoes them returns these line breaks
    // as well, which is why the clean-up trims again after removing the tags.
    const std::string user = std::string(pass.openTag) + "\n" + text + "\n" + std::string(pass.closeTag);
    const Json body{{"model", model},
                    {"temperature", 0.1},
                    {"stream", false},
                    {"messages", Json::array({Json{{"role", "system"}, {"content", systemMessage}},
                                              Json{{"role", "user"}, {"content", user}}})}};

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers.push_back({"Content-Type", "application/json"});
    if (apiKey && trimmedNonEmpty(*apiKey))
        request.headers.push_back({"Authorization", "Bearer " + *apiKey});
    request.body = dumpJsonEscapingSlashes(body);
    request.idleTimeoutSeconds = ExternalAITranslationEngine::requestTimeoutSeconds;
    request.totalTimeoutSeconds = ExternalAITranslationEngine::resourceTimeoutSeconds;

    // The log line gets the length of the text and the host, but neither the text nor the key.
    if (logging())
        DebugLogger::shared().log(std::string(pass.requestLog) + std::to_string(graphemeCount(text)) +
                                  " host=" + httpURLHost(endpoint).value_or("unknown"));
    const HttpResponse response = performHttpRequest(std::move(request), cancellation);
    // Status 0 stands for a missing HTTP response here and is reported as such, ahead of the range
    // check that would call it a server error.
    if (response.statusCode == 0)
        throw ExternalAIError::invalidResponse("missing HTTP response");
    // The status is tested before decoding, so an error page is not parsed as a completion. A body
    // that is not valid UTF-8 is replaced, because it ends up in the text of the error.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw ExternalAIError::server(response.statusCode, isValidUTF8(response.body) ? response.body : "<binary>");
    return ChatCompletionReply::decode(response.body, "provider").answerText();
}

std::string checkedAnswer(std::string cleaned, const Pass& pass) {
    // An empty string also arrives here when cleanOutput finds that the answer equals the source,
    // so such an answer fails the call as invalidResponse instead of being passed off as a
    // translation.
    if (cleaned.empty())
        throw ExternalAIError::invalidResponse(std::string(pass.emptyDetail));
    if (logging())
        DebugLogger::shared().log(std::string(pass.responseLog) + std::to_string(graphemeCount(cleaned)));
    return cleaned;
}

} // namespace

ExternalAITranslationEngine::ExternalAIError::ExternalAIError(Kind kind, std::string description, long statusCode,
                                                              std::string payload)
    : std::runtime_error(std::move(description)), kind_(kind), statusCode_(statusCode), payload_(std::move(payload)) {}

ExternalAIError ExternalAITranslationEngine::ExternalAIError::invalidConfiguration(std::string message) {
    // The message serves both as what() and as the payload, so one copy is made before the
    // original is moved.
    std::string description = message;
    return {Kind::invalidConfiguration, std::move(description), 0, std::move(message)};
}

ExternalAIError ExternalAITranslationEngine::ExternalAIError::server(long statusCode, std::string body) {
    // Braced arguments are evaluated from left to right, so the preview is built before the body
    // is moved into the payload. Turning this into a parenthesized call would lose that order. The
    // payload keeps the whole body, not the preview.
    return {Kind::server, "供应商返回异常：HTTP " + std::to_string(statusCode) + " " + debugTextPreview(body, 120),
            statusCode, std::move(body)};
}

ExternalAIError ExternalAITranslationEngine::ExternalAIError::invalidResponse(std::string detail) {
    // Relies on the same left-to-right order: the detail is read for the description, then moved.
    return {Kind::invalidResponse, "供应商返回格式异常：" + detail, 0, std::move(detail)};
}

std::map<std::string, std::string> ExternalAITranslationEngine::translateTexts(
    const std::vector<std::string>& texts, const AIProviderConfiguration& configuration,
    const std::optional<std::string>& apiKey, const TranslationContext* context, std::stop_token cancellation) const {
    // The set drops repeats after trimming and also fixes the order of the requests: they go out
    // sorted by text, not in the caller's order.
    std::set<std::string> pending;
    for (const std::string& text : texts)
        if (std::optional<std::string> trimmed = trimmedNonEmpty(text))
            pending.insert(std::move(*trimmed));
    if (pending.empty())
        return {};
    // Checked once for the whole batch, so a bad setting fails before the first request and not
    // halfway through.
    const CheckedConfiguration checked = checkedConfiguration(configuration, apiKey);
    std::map<std::string, std::string> translations;
    for (const std::string& text : pending) {
        // Stops between two requests; the token is also handed to each request so that one under
        // way can end early.
        throwIfCancelled(cancellation);
        translations[text] =
            sendTranslationRequest(text, checked.model, apiKey, context, checked.endpoint, cancellation);
    }
    return translations;
}

std::string ExternalAITranslationEngine::postProcess(const std::string& translation,
                                                     const AIProviderConfiguration& configuration,
                                                     const std::optional<std::string>& apiKey,
                                                     const TranslationContext& context,
                                                     std::stop_token cancellation) const {
    std::string trimmed = trimWhitespace(translation);
    // Comes before the configuration check, so an incomplete provider setting raises no error when
    // there is nothing to revise.
    if (trimmed.empty() || !context.postProcessing.hasActiveAIPrompt())
        return trimmed;
    const CheckedConfiguration checked = checkedConfiguration(configuration, apiKey);
    return sendPostProcessRequest(trimmed, checked.model, apiKey, context, checked.endpoint, cancellation);
}

std::string ExternalAITranslationEngine::sendTranslationRequest(const std::string& text, const std::string& model,
                                                                const std::optional<std::string>& apiKey,
                                                                const TranslationContext* context,
                                                                const std::string& endpoint,
                                                                const std::stop_token& cancellation) const {
    const std::string answer =
        exchange(systemPrompt(context), text, translationPass, model, apiKey, endpoint, cancellation);
    return checkedAnswer(cleanOutput(answer, text), translationPass);
}

std::string ExternalAITranslationEngine::sendPostProcessRequest(
    const std::string& translation, const std::string& model, const std::optional<std::string>& apiKey,
    const TranslationContext& context, const std::string& endpoint, const std::stop_token& cancellation) const {
    const std::string answer =
        exchange(revisePrompt(context), translation, revisionPass, model, apiKey, endpoint, cancellation);
    // Unlike a translation, the revision is not compared with its input, since the instructions
    // allow the service to return the text unchanged.
    return checkedAnswer(cleanRevisedOutput(answer), revisionPass);
}

std::optional<std::string> ExternalAITranslationEngine::endpointURL(const AIProviderConfiguration& configuration) {
    std::optional<std::string> base = configuration.baseURL();
    if (!base)
        return std::nullopt;
    std::optional<std::string> path = httpURLPath(*base);
    if (!path)
        return std::nullopt;
    // A view into path, which must therefore outlive it. This copy without outer slashes serves
    // only for the suffix test.
    std::string_view trimmed = *path;
    while (!trimmed.empty() && trimmed.front() == '/')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    // A path such as "/v1/chat/completions/" passes, and the base is returned exactly as
    // configured, closing slash included.
    if (trimmed.ends_with("chat/completions"))
        return base;
    // Starts again from the full path, because the leading slash must be kept. "/v1/" becomes
    // "/v1" and then "/v1/chat/completions"; a path of "/" becomes empty and yields
    // "/chat/completions" without a double slash.
    std::string_view folder = *path;
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    return replacingHttpURLPath(*base, std::string(folder) + "/chat/completions");
}

std::string ExternalAITranslationEngine::systemPrompt(const TranslationContext* context) {
    std::string prompt(translationInstructions);
    // The first argument to vary is the context: translation prompts leave out glossary notes,
    // which only revisions receive.
    if (context)
        prompt += "\n\n" + contextBlocks(*context, false);
    return prompt;
}

std::string ExternalAITranslationEngine::revisePrompt(const TranslationContext& context) {
    return std::string(revisionInstructions) + trimWhitespace(context.postProcessing.aiPrompt) + "\n" +
           contextBlocks(context, true);
}

std::string ExternalAITranslationEngine::cleanOutput(std::string_view answer, std::string_view source) {
    // The order matters: trimming brings a fence to the front, where withoutCodeFence looks for
    // it, and the tags inside the fence are removed last.
    std::string text = withoutTags(withoutCodeFence(trimWhitespace(answer)), translationPass);
    if (text == source)
        return "";
    // Removing echoed tags leaves their line breaks behind: "<NV_TEXT>\n你好\n</NV_TEXT>" is
    // "\n你好\n" at this point and "你好" after the trim.
    return trimWhitespace(text);
}

std::string ExternalAITranslationEngine::cleanRevisedOutput(std::string_view answer) {
    // A colon, ASCII or full-width, is required after the label, so a sentence that merely begins
    // with "结果" keeps its first word.
    static const Regex label("^(Revised|修改后|润色后|结果|译文|Output)\\s*[:：]\\s*", Regex::caseInsensitive);
    std::string text = withoutTags(withoutCodeFence(trimWhitespace(answer)), revisionPass);
    // Runs after fence and tags are gone, since the pattern is anchored at the start. "译文：“你好”"
    // becomes "“你好”" here, and the trim below removes the quotes.
    text = label.replaceAll(text, "");
    return trimCharacters(text, U"\"'“”‘’ \n");
}

} // namespace norvale
