// The streamed OpenAI-style chat completion and the chat request body it shares with the blocking client.
#include "backend/engines/EngineTransport.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/StreamLineHandlers.h"

namespace norvale {

namespace {

// Every chat request asks for at most this many answer tokens, whatever the model.
constexpr std::int32_t chatMaxTokens = 4096;

} // namespace

ChatRequest SiliconFlowTranslationRuntime::makeChatRequest(const ModelCall& call, const std::string& label,
                                                           bool stream) {
    ChatRequest request;
    request.model = call.model.model;
    request.messages = call.chatMessages();
    request.temperature = call.model.temperature;
    request.stream = stream;
    request.max_tokens = chatMaxTokens;
    if (label == "OpenRouter") {
        if (call.model.enableThinking == true)
            request.reasoning = ChatRequest::ReasoningOptions{true};
    } else {
        request.enable_thinking = call.model.enableThinking;
        request.thinking_budget = call.model.thinkingBudget;
    }
    return request;
}

ModelAnswer SiliconFlowTranslationRuntime::streamChatCompletion(const ModelCall& call, const std::string& apiKey,
                                                                const std::optional<std::string>& endpoint,
                                                                const std::string& label,
                                                                const TextPieceCallback& onDelta,
                                                                const TextPieceCallback& onReasoning) const {
    HttpRequest request;
    request.method = "POST";
    request.url = requireEndpointURL(endpoint ? endpoint : baseURL);
    request.idleTimeoutSeconds = call.model.timeout;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey}};
    request.body = encodeServiceBody(makeChatRequest(call, label, true));

    std::string text;
    std::string reasoning;
    ServerSentEventReader reader(
        [&](const std::string& payload) { handleChatStreamLine(payload, reasoning, onReasoning, text, onDelta); });
    performEventStreamRequest(request, reader);

    if (!reader.hasSuccessStatus()) {
        int status = statusCodeForError(*reader.statusCode());
        std::string body = EngineRuntimeError::bodyText(reader.body());
        if (label == "SiliconFlow")
            throw EngineRuntimeError::server(status, std::move(body));
        throw EngineRuntimeError::providerServer(label, status, std::move(body));
    }
    ModelAnswer answer{std::move(text), std::nullopt};
    if (!reasoning.empty())
        answer.reasoning = std::move(reasoning);
    return answer;
}

} // namespace norvale
