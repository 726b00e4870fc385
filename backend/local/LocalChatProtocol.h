// The chat exchange with a tier's llama-server: request and answer records, the values every request
// carries, and the blocking request itself.
#pragma once

#include "backend/prompting/LocalChatMessage.h"
#include "common/ChatCompletionReply.h"
#include "common/JsonRecord.h"
#include "common/http/HttpClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct LocalBasicTranslationRuntime;

// The body of POST /v1/chat/completions.
struct LocalChatRequest {
    std::string model;
    std::vector<LocalChatMessage> messages;
    double temperature = 0;
    double top_p = 0;
    std::optional<std::int64_t> top_k;
    std::optional<double> min_p;
    std::optional<double> presence_penalty;
    bool stream = false;
    std::int64_t max_tokens = 0;
    bool cache_prompt = false;
    std::vector<std::string> stop;
    std::optional<Json> response_format;

    static constexpr auto jsonFields() {
        using R = LocalChatRequest;
        return std::tuple{Field{"model", &R::model},
                          Field{"messages", &R::messages},
                          Field{"temperature", &R::temperature},
                          Field{"top_p", &R::top_p},
                          Field{"top_k", &R::top_k},
                          Field{"min_p", &R::min_p},
                          Field{"presence_penalty", &R::presence_penalty},
                          Field{"stream", &R::stream},
                          Field{"max_tokens", &R::max_tokens},
                          Field{"cache_prompt", &R::cache_prompt},
                          Field{"stop", &R::stop},
                          Field{"response_format", &R::response_format}};
    }
};

// A blocking answer.
using LocalChatResponse = ChatCompletionReply;

// One event payload of a streamed answer; every key optional, null counts as absent, a wrong type
// fails decoding.
struct LocalChatStreamChunk {
    struct Delta {
        std::optional<std::string> content;
        static constexpr auto jsonFields() { return std::tuple{Field{"content", &Delta::content}}; }
    };
    struct Choice {
        std::optional<Delta> delta;
        std::optional<std::string> text;
        std::optional<std::string> finish_reason;
        static constexpr auto jsonFields() {
            return std::tuple{Field{"delta", &Choice::delta}, Field{"text", &Choice::text},
                              Field{"finish_reason", &Choice::finish_reason}};
        }
    };
    std::optional<std::vector<Choice>> choices;
    std::optional<std::string> content;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"choices", &LocalChatStreamChunk::choices},
                          Field{"content", &LocalChatStreamChunk::content}};
    }
};

// An answer (or one streamed payload) of the server decoded as `T`. Throws JsonDecodingError with
// the decoder's reason.
template <class T> T decodeLocalAnswer(std::string_view text) {
    std::string error;
    std::optional<T> decoded = decodeJson<T>(text, error);
    if (!decoded)
        throw JsonDecodingError("The data couldn't be read because it isn't in the correct format. (" + error + ")");
    return std::move(*decoded);
}

// Time-outs of the two kinds of request, in seconds.
inline constexpr double localTranslationRequestTimeout = 45;
inline constexpr double localDictionaryRequestTimeout = 18;

// The eleven stop texts of every local request.
const std::vector<std::string>& localStopList();

// The schema that constrains a translation answer to one {"translations":[{id,text,sourceLanguage}]} item.
const Json& translationResponseFormat();

// "max_tokens" for a text of `characters` user-perceived characters: n × 2.2 (whole part) + 128, at most 1024.
std::int64_t localTranslationTokenBudget(std::size_t characters);

// A translation request: sampling by operation ("polish" or anything else) and tier, the budget of
// `text`, the stop list, the response format.
LocalChatRequest makeLocalTranslationRequest(const LocalBasicTranslationRuntime& tier, std::string_view operation,
                                             std::string_view text, std::vector<LocalChatMessage> messages,
                                             bool stream);

// A dictionary request: no response format, the given budget.
LocalChatRequest makeLocalDictionaryRequest(const LocalBasicTranslationRuntime& tier,
                                            std::vector<LocalChatMessage> messages, std::int64_t maxTokens);

// "http://127.0.0.1:<port>/v1/chat/completions".
std::string localChatURL(int port);

// Sends the request through the HTTP layer and blocks until the answer or the time-out. Throws the
// transport's HttpError unchanged.
HttpResponse performLocalHTTPRequest(const HttpRequest& request);

// The answer text: the first choice's message content, else its text, else the top-level content,
// else empty; untrimmed. Throws LocalRuntimeError outputTruncated when the first choice ended with
// "length".
std::string localAnswerText(const LocalChatResponse& response);

// The POST of `request` to the tier's server with the given time-out. Throws LocalRuntimeError
// unavailable "invalid server URL" when no address can be formed.
HttpRequest makeLocalChatHttpRequest(int port, const LocalChatRequest& request, double timeoutSeconds);

// POSTs the request to the tier's server and returns the answer text. Throws LocalRuntimeError
// unavailable "invalid server URL", the transport's error, makeServerHTTPError for a non-2xx answer,
// JsonDecodingError for an answer that does not decode, or outputTruncated.
std::string sendLocalChatRequest(int port, const LocalChatRequest& request, double timeoutSeconds);

} // namespace norvale
