// The language-model service clients: OpenAI-style chat completions and Anthropic-style messages,
// each blocking and streamed, and the endpoints formed from a configured base address.
#include "backend/engines/EngineTransport.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/StreamLineHandlers.h"
#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

// Every model request asks for at most this many answer tokens, whatever the model.
constexpr std::int32_t modelMaxTokens = 4096;
// Anthropic's API expects this version header on a request; it fixes the request and answer format
// that the Claude structures here rely on.
constexpr const char* anthropicVersion = "2023-06-01";
// Names the provider in the errors of both Claude calls, blocking and streamed.
constexpr const char* claudeLabel = "Claude API 兼容";

// Used by both the blocking and the streamed chat call, which differ just in the stream flag
// inside the body. The address is taken as given: callers pass it through requireEndpointURL
// first, whereas claudeHttpRequest does that itself.
HttpRequest chatHttpRequest(const std::string& url, const ModelCall& call, const std::string& apiKey,
                            const std::string& label, bool stream) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeoutSeconds = call.model.timeout;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey}};
    request.body = encodeServiceBody(SiliconFlowTranslationRuntime::makeChatRequest(call, label, stream));
    return request;
}

// The Claude counterpart of chatHttpRequest. The key travels in x-api-key, not in a Bearer header,
// and the endpoint is checked here, so callers hand over the raw address.
HttpRequest claudeHttpRequest(const std::string& endpoint, const ModelCall& call, const std::string& apiKey,
                              bool stream) {
    HttpRequest request;
    request.method = "POST";
    request.url = requireEndpointURL(endpoint);
    request.idleTimeoutSeconds = call.model.timeout;
    request.headers = {
        {"Content-Type", "application/json"}, {"x-api-key", apiKey}, {"anthropic-version", anthropicVersion}};
    request.body = encodeServiceBody(SiliconFlowTranslationRuntime::makeClaudeMessageRequest(call, stream));
    return request;
}

// The exact label "SiliconFlow" selects the error kind without a provider name; other labels are
// carried in the error. It never returns, so callers need no return or else after it and may go on
// to read a successful answer.
[[noreturn]] void throwChatServiceError(const std::string& label, long status, std::string_view body) {
    if (label == "SiliconFlow")
        throw EngineRuntimeError::server(statusCodeForError(status), EngineRuntimeError::bodyText(body));
    throw EngineRuntimeError::providerServer(label, statusCodeForError(status), EngineRuntimeError::bodyText(body));
}

// Turns empty reasoning into an absent value, so a reader of the answer can test for presence and
// need not also test for an empty string.
ModelAnswer answerWithReasoning(std::string text, std::string reasoning) {
    ModelAnswer answer{std::move(text), std::nullopt};
    if (!reasoning.empty())
        answer.reasoning = std::move(reasoning);
    return answer;
}

// The base trimmed of white space, then of every "/" at either end.
std::optional<std::string> trimmedBase(const std::string& base, std::string_view keptEnding) {
    auto trimmed = trimmedNonEmpty(base);
    if (!trimmed)
        return std::nullopt;
    if (trimmed->ends_with(keptEnding))
        return trimmed;
    std::size_t first = trimmed->find_first_not_of('/');
    std::size_t last = trimmed->find_last_not_of('/');
    return first == std::string::npos ? std::string() : trimmed->substr(first, last - first + 1);
}

// Last gate of both address builders: an address that is not a supported HTTP one becomes nullopt,
// the same result as a blank base.
std::optional<std::string> httpURL(std::string url) {
    if (!isSupportedHttpURL(url))
        return std::nullopt;
    return url;
}

} // namespace

// Fills the body for OpenAI-style services. The label decides which thinking fields are set, so it
// must be spelled exactly as compared below.
ChatRequest SiliconFlowTranslationRuntime::makeChatRequest(const ModelCall& call, const std::string& label,
                                                           bool stream) {
    ChatRequest request;
    request.model = call.model.model;
    request.messages = call.chatMessages();
    request.temperature = call.model.temperature;
    request.stream = stream;
    request.max_tokens = modelMaxTokens;
    if (label == "OpenRouter") {
        // The setting is optional, and both "unset" and "false" fail this comparison, so reasoning
        // is then left out of the request. The thinking budget is not passed on for OpenRouter.
        if (call.model.enableThinking == true)
            request.reasoning = ChatRequest::ReasoningOptions{true};
    } else {
        // Copied as they are, so an unset option stays unset here and is not turned into false or
        // zero.
        request.enable_thinking = call.model.enableThinking;
        request.thinking_budget = call.model.thinkingBudget;
    }
    return request;
}

// Fills the body for Anthropic-style services, where the system prompt is a field of its own and
// not one of the messages.
ClaudeMessageRequest SiliconFlowTranslationRuntime::makeClaudeMessageRequest(const ModelCall& call, bool stream) {
    ClaudeMessageRequest request;
    request.model = call.model.model;
    request.system = call.system;
    request.messages = call.claudeMessages();
    request.max_tokens = modelMaxTokens;
    request.temperature = call.model.temperature;
    request.stream = stream;
    // Thinking is requested just for an explicit true; unset and false both leave the field empty.
    // The thinking budget of the model is not used here.
    if (call.model.enableThinking == true)
        request.thinking = ClaudeMessageRequest::Thinking{"adaptive", "summarized"};
    return request;
}

std::optional<std::string> SiliconFlowTranslationRuntime::chatCompletionsURL(const std::string& base) {
    auto trimmed = trimmedBase(base, "/chat/completions");
    if (!trimmed)
        return std::nullopt;
    if (trimmed->ends_with("/chat/completions"))
        return httpURL(*trimmed);
    return httpURL(*trimmed + "/chat/completions");
}

std::optional<std::string> SiliconFlowTranslationRuntime::claudeMessagesURL(const std::string& base) {
    auto trimmed = trimmedBase(base, "/messages");
    if (!trimmed)
        return std::nullopt;
    if (trimmed->ends_with("/messages"))
        return httpURL(*trimmed);
    return httpURL(*trimmed + (trimmed->ends_with("/v1") ? "/messages" : "/v1/messages"));
}

// Blocking chat call. An answer without text is returned as an empty string and is not an error
// here, so callers that need content must test for it.
ModelAnswer SiliconFlowTranslationRuntime::requestChatCompletion(const ModelCall& call, const std::string& apiKey,
                                                                 const std::optional<std::string>& endpoint,
                                                                 const std::string& label) const {
    std::string url = requireEndpointURL(endpoint ? endpoint : baseURL);
    HttpResponse response = performBlockingRequest(chatHttpRequest(url, call, apiKey, label, false));
    if (!isSuccessStatus(response.statusCode))
        throwChatServiceError(label, response.statusCode, response.body);
    auto answer = decodeServiceAnswer<ChatResponse>(response.body);
    // Points into answer, so it is valid no longer than answer is. It is null when the list is
    // absent or empty, and the reads below test it first.
    const ChatResponse::Choice* first = answer.choices && !answer.choices->empty() ? &answer.choices->front() : nullptr;
    std::string text;
    // Three answer shapes are tried in order: the message of a chat choice, the plain text of a
    // completion choice, then content at the top level. Presence decides, not length: a message
    // with empty content still wins over the later two.
    if (first && first->message && first->message->content)
        text = *first->message->content;
    else if (first && first->text)
        text = *first->text;
    else if (answer.content)
        text = *answer.content;
    return ModelAnswer{std::move(text), first ? reasoningText(first->message) : std::nullopt};
}

// Streamed chat call. Pieces reach the callbacks as they arrive and are also gathered, so the
// returned answer holds the whole text and reasoning.
ModelAnswer SiliconFlowTranslationRuntime::streamChatCompletion(const ModelCall& call, const std::string& apiKey,
                                                                const std::optional<std::string>& endpoint,
                                                                const std::string& label,
                                                                const TextPieceCallback& onDelta,
                                                                const TextPieceCallback& onReasoning) const {
    std::string url = requireEndpointURL(endpoint ? endpoint : baseURL);
    std::string text;
    std::string reasoning;
    // The lambda refers to the two locals above, which must therefore be declared before the
    // reader and outlive the request. Mind the argument order: reasoning comes before text here,
    // but after it in handleClaudeStreamLine, and as both are strings a swap would still compile.
    ServerSentEventReader reader(
        [&](const std::string& payload) { handleChatStreamLine(payload, reasoning, onReasoning, text, onDelta); });
    performEventStreamRequest(chatHttpRequest(url, call, apiKey, label, true), reader);
    // Judged after the request has ended, when the reader holds both the status and the body text
    // that goes into the error.
    if (!reader.hasSuccessStatus())
        throwChatServiceError(label, *reader.statusCode(), reader.body());
    return answerWithReasoning(std::move(text), std::move(reasoning));
}

// Blocking Claude call. The answer is a list of typed blocks, which the loop below sorts into
// visible text and reasoning; blocks of other types are skipped.
ModelAnswer SiliconFlowTranslationRuntime::requestClaudeMessage(const ModelCall& call, const std::string& apiKey,
                                                                const std::string& endpoint) const {
    HttpResponse response = performBlockingRequest(claudeHttpRequest(endpoint, call, apiKey, false));
    if (!isSuccessStatus(response.statusCode))
        throw EngineRuntimeError::providerServer(claudeLabel, statusCodeForError(response.statusCode),
                                                 EngineRuntimeError::bodyText(response.body));
    auto answer = decodeServiceAnswer<ClaudeMessageResponse>(response.body);
    std::string text;
    std::string reasoning;
    for (const auto& block : answer.content) {
        if (block.type == "text" && block.text) {
            // Text blocks are joined with nothing between them, so the model's own spacing is
            // kept; reasoning pieces are trimmed and put on separate lines.
            text += *block.text;
        } else if (block.type == "thinking" || block.type == "redacted_thinking") {
            // The first field with visible content supplies the block's reasoning, and the break
            // keeps a second one from repeating it. With thinking " " and summary "plan", "plan"
            // is taken and text is not looked at.
            for (const auto* candidate : {&block.thinking, &block.summary, &block.text}) {
                if (auto piece = trimmedNonEmpty(*candidate)) {
                    reasoning += (reasoning.empty() ? "" : "\n") + *piece;
                    break;
                }
            }
        }
    }
    return answerWithReasoning(std::move(text), trimWhitespace(reasoning));
}

// Streamed Claude call, built like streamChatCompletion: the reader feeds payloads to the handler,
// which extends the two locals and informs the callbacks.
ModelAnswer SiliconFlowTranslationRuntime::streamClaudeMessage(const ModelCall& call, const std::string& apiKey,
                                                               const std::string& endpoint,
                                                               const TextPieceCallback& onDelta,
                                                               const TextPieceCallback& onReasoning) const {
    std::string text;
    std::string reasoning;
    ServerSentEventReader reader(
        [&](const std::string& payload) { handleClaudeStreamLine(payload, text, onDelta, reasoning, onReasoning); });
    performEventStreamRequest(claudeHttpRequest(endpoint, call, apiKey, true), reader);
    if (!reader.hasSuccessStatus())
        throw EngineRuntimeError::providerServer(claudeLabel, statusCodeForError(*reader.statusCode()),
                                                 EngineRuntimeError::bodyText(reader.body()));
    return answerWithReasoning(std::move(text), std::move(reasoning));
}

} // namespace norvale
