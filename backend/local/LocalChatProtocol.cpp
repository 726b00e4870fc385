// The local chat request's fixed values, and sending it.
#include "backend/local/LocalChatProtocol.h"

#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/local/LocalRuntimeError.h"
#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {

const std::vector<std::string>& localStopList() {
    static const std::vector<std::string> stops = {
        "<|im_end|>",     "<think>",    "</think>",  "<tool_call>", "</tool_call>", "translate.googleapis.com",
        "googleapis.com", "Input JSON", "输入 JSON", "apikey=",     "apiKey=",
    };
    return stops;
}

const Json& translationResponseFormat() {
    // Both counts are 1 because a request carries a single chunk. At both object levels "required"
    // names every property and additionalProperties is false, so a property added to one list must
    // be added to the other.
    static const Json format = {{"type", "json_schema"},
                                {"json_schema",
                                 {{"name", "translation_response"},
                                  {"strict", true},
                                  {"schema",
                                   {{"type", "object"},
                                    {"additionalProperties", false},
                                    {"required", {"translations"}},
                                    {"properties",
                                     {{"translations",
                                       {{"type", "array"},
                                        {"minItems", 1},
                                        {"maxItems", 1},
                                        {"items",
                                         {{"type", "object"},
                                          {"additionalProperties", false},
                                          {"required", {"id", "text", "sourceLanguage"}},
                                          {"properties",
                                           {{"id", {{"type", "integer"}}},
                                            {"text", {{"type", "string"}}},
                                            {"sourceLanguage", {{"type", "string"}}}}}}}}}}}}}}}};
    return format;
}

// Examples: 0 characters give 128, 100 give 220 + 128 = 348, 407 give 895 + 128 = 1023. From 408
// on the limit of 1024 holds, so a full chunk of 700 gets 1024 and not 1668. The inner cap of
// 10000 lies far above that point and never changes the result.
std::int64_t localTranslationTokenBudget(std::size_t characters) {
    // Whole part of n × 2.2 in integers, so no rounding error moves it; capped before it can overflow.
    const std::size_t scaled = std::min<std::size_t>(characters, 10000) * 22 / 10;
    return std::min<std::int64_t>(static_cast<std::int64_t>(scaled) + 128, 1024);
}

namespace {

// The part that translation and dictionary requests share. Temperature, top_p and max_tokens are
// still 0 afterwards, so each maker has to set them; stream stays false and response_format absent
// unless the maker fills them.
LocalChatRequest baseRequest(const LocalBasicTranslationRuntime& tier, std::vector<LocalChatMessage> messages) {
    LocalChatRequest request;
    request.model = "norvale";
    request.messages = std::move(messages);
    request.top_k = 20;
    request.min_p = 0;
    // Prompt caching is on for every tier except the basic one.
    request.cache_prompt = tier.engineID != "local-basic";
    request.stop = localStopList();
    return request;
}

} // namespace

LocalChatRequest makeLocalTranslationRequest(const LocalBasicTranslationRuntime& tier, std::string_view operation,
                                             std::string_view text, std::vector<LocalChatMessage> messages,
                                             bool stream) {
    LocalChatRequest request = baseRequest(tier, std::move(messages));
    // The operation is tested before the tier: anything but "polish" gets the same low-temperature
    // sampling on both tiers, and the tier matters for polishing alone.
    if (operation != "polish") {
        request.temperature = 0.1;
        request.top_p = 0.9;
        request.presence_penalty = 0;
    } else if (tier.engineID == "local-basic") {
        request.temperature = 0.2;
        request.top_p = 0.9;
        request.presence_penalty = 0;
    } else {
        request.temperature = 0.7;
        request.top_p = 0.8;
        request.presence_penalty = 1.5;
    }
    request.stream = stream;
    // The budget counts the characters of `text`, not its bytes and not the prompt in `messages`:
    // ten Han characters are 30 bytes in UTF-8 but count as 10, giving 22 + 128 = 150.
    request.max_tokens = localTranslationTokenBudget(graphemeCount(text));
    request.response_format = translationResponseFormat();
    return request;
}

LocalChatRequest makeLocalDictionaryRequest(const LocalBasicTranslationRuntime& tier,
                                            std::vector<LocalChatMessage> messages, std::int64_t maxTokens) {
    LocalChatRequest request = baseRequest(tier, std::move(messages));
    const bool basic = tier.engineID == "local-basic";
    request.temperature = 0.1;
    // top_p and presence_penalty take the values the tier uses for polishing, while the
    // temperature stays at 0.1 on both tiers.
    request.top_p = basic ? 0.9 : 0.8;
    request.presence_penalty = basic ? 0 : 1.5;
    request.max_tokens = maxTokens;
    return request;
}

std::string localChatURL(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
}

HttpResponse performLocalHTTPRequest(const HttpRequest& request) {
    return performHttpRequest(request);
}

std::string localAnswerText(const LocalChatResponse& response) {
    // Checked before any text is read, so a cut-off answer is never returned as a finished one.
    // The separate error lets the caller split the chunk again, see halvedChunk. Only the first
    // choice is looked at; an answer without choices passes on to answerText.
    if (response.choices && !response.choices->empty() && response.choices->front().finish_reason == "length")
        throw LocalRuntimeError::outputTruncated();
    return response.answerText();
}

HttpRequest makeLocalChatHttpRequest(int port, const LocalChatRequest& request, double timeoutSeconds) {
    HttpRequest http;
    http.method = "POST";
    http.url = localChatURL(port);
    if (!isSupportedHttpURL(http.url))
        throw LocalRuntimeError::unavailable("invalid server URL");
    http.headers = {{"Content-Type", "application/json"}};
    http.body = dumpJsonEscapingSlashes(encodeJsonValue(request));
    http.idleTimeoutSeconds = timeoutSeconds;
    return http;
}

std::string sendLocalChatRequest(int port, const LocalChatRequest& request, double timeoutSeconds) {
    const HttpResponse response = performLocalHTTPRequest(makeLocalChatHttpRequest(port, request, timeoutSeconds));
    // A status of 0 or below is no HTTP status at all. It has to be tested first, or the range
    // check below would report it as an error answer of the server.
    if (response.statusCode <= 0)
        throw LocalRuntimeError::invalidResponse("missing HTTP response");
    // The status is judged before decoding, since an error body need not have the shape of a chat
    // answer; decoding it first would hide the server's error behind a JsonDecodingError.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw makeServerHTTPError(response.statusCode, response.body);
    return localAnswerText(decodeLocalAnswer<LocalChatResponse>(response.body));
}

} // namespace norvale
