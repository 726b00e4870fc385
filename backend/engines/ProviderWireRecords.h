// The JSON records exchanged with outside translation services: request bodies written, answers,
// stream payloads and the Youdao credential file read. Keys are the field names exactly.
#pragma once

#include "backend/prompting/ModelCall.h"
#include "common/ChatCompletionReply.h"
#include "common/JsonRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// ---- request bodies ----

struct ChatRequest {
    // Nested so that it is written as an object of its own, for example "reasoning": {"enabled":
    // true}.
    struct ReasoningOptions {
        bool enabled = false;
        static constexpr auto jsonFields() { return std::tuple{Field{"enabled", &ReasoningOptions::enabled}}; }
    };

    std::string model;
    std::vector<ChatMessage> messages;
    double temperature = 0;
    bool stream = false;
    // The underscores belong to the wire format: keys equal the member names, so renaming a member
    // means changing the request.
    std::int32_t max_tokens = 0;
    // Optional keeps "say nothing about thinking" apart from an explicit false. This and
    // thinking_budget serve the services that take flat switches, while OpenRouter gets the
    // reasoning object instead.
    std::optional<bool> enable_thinking;
    std::optional<std::int32_t> thinking_budget;
    std::optional<ReasoningOptions> reasoning;

    static constexpr auto jsonFields() {
        using R = ChatRequest;
        // The list pairs each key with its member by hand. A member added to the struct but not
        // listed here does not take part in the JSON, and nothing in this struct reports the
        // omission.
        return std::tuple{Field{"model", &R::model},
                          Field{"messages", &R::messages},
                          Field{"temperature", &R::temperature},
                          Field{"stream", &R::stream},
                          Field{"max_tokens", &R::max_tokens},
                          Field{"enable_thinking", &R::enable_thinking},
                          Field{"thinking_budget", &R::thinking_budget},
                          Field{"reasoning", &R::reasoning}};
    }
};

// Unlike ChatRequest, the system prompt has a field of its own beside the messages, so it must not
// also be put in as a message with a system role.
struct ClaudeMessageRequest {
    using Message = ChatMessage; // role "user" or "assistant", and content

    struct Thinking {
        std::string type;
        std::string display;
        static constexpr auto jsonFields() {
            return std::tuple{Field{"type", &Thinking::type}, Field{"display", &Thinking::display}};
        }
    };

    std::string model;
    std::string system;
    std::vector<Message> messages;
    std::int32_t max_tokens = 0;
    double temperature = 0;
    bool stream = false;
    // Filled only when the preset's thinking switch is on; otherwise it stays nullopt.
    std::optional<Thinking> thinking;

    static constexpr auto jsonFields() {
        using R = ClaudeMessageRequest;
        return std::tuple{
            Field{"model", &R::model},           Field{"system", &R::system},           Field{"messages", &R::messages},
            Field{"max_tokens", &R::max_tokens}, Field{"temperature", &R::temperature}, Field{"stream", &R::stream},
            Field{"thinking", &R::thinking}};
    }
};

struct OfficialTranslationRequest {
    std::string operation;
    std::string rewriteLevel;
    // A std::map holds one value per key and iterates in key order, so the order in which entries
    // were added is lost.
    std::map<std::string, std::string> glossary;
    std::string sourceText;
    std::string sourceLanguage;
    std::string targetLanguage;
    std::string sceneName;
    std::string scenePrompt;
    // The one optional field of this body; the others are plain strings or a map and are simply
    // empty when there is nothing to send.
    std::optional<std::string> clientId;

    static constexpr auto jsonFields() {
        using R = OfficialTranslationRequest;
        return std::tuple{Field{"operation", &R::operation},
                          Field{"rewriteLevel", &R::rewriteLevel},
                          Field{"glossary", &R::glossary},
                          Field{"sourceText", &R::sourceText},
                          Field{"sourceLanguage", &R::sourceLanguage},
                          Field{"targetLanguage", &R::targetLanguage},
                          Field{"sceneName", &R::sceneName},
                          Field{"scenePrompt", &R::scenePrompt},
                          Field{"clientId", &R::clientId}};
    }
};

// ---- answers and stream payloads ----

// A blocking chat answer is the chat-completions reply both programs read.
using ChatResponse = ChatCompletionReply;

// One payload of a streamed chat answer. Text and reasoning arrive as fragments over many chunks,
// so a single chunk is not a whole answer and the reader has to join them in arrival order.
struct ChatStreamChunk {
    struct Choice {
        using Delta = ChatAnswerMessage;
        // Optional because a chunk may carry only a finish_reason, or neither; check it before
        // reading a piece from it.
        std::optional<Delta> delta;
        std::optional<std::string> finish_reason;

        static constexpr auto jsonFields() {
            return std::tuple{Field{"delta", &Choice::delta}, Field{"finish_reason", &Choice::finish_reason}};
        }
    };

    // Absent and empty are different states here, and neither has a first choice to read.
    std::optional<std::vector<Choice>> choices;

    static constexpr auto jsonFields() { return std::tuple{Field{"choices", &ChatStreamChunk::choices}}; }
};

// A separate record for a payload that reports a failure instead of choices. The error is a plain
// string here, whereas ClaudeStreamEvent holds an object with a message.
struct OpenAIStreamError {
    std::optional<std::string> error;
    static constexpr auto jsonFields() { return std::tuple{Field{"error", &OpenAIStreamError::error}}; }
};

struct ClaudeMessageResponse {
    // One shape covers the different block kinds: type tells them apart, and the text sits in
    // text, thinking or summary accordingly. An answer may mix kinds, so text blocks must be
    // separated from thinking blocks before joining.
    struct ContentBlock {
        std::string type;
        std::optional<std::string> text;
        std::optional<std::string> thinking;
        std::optional<std::string> summary;

        static constexpr auto jsonFields() {
            return std::tuple{Field{"type", &ContentBlock::type}, Field{"text", &ContentBlock::text},
                              Field{"thinking", &ContentBlock::thinking}, Field{"summary", &ContentBlock::summary}};
        }
    };

    std::vector<ContentBlock> content;

    static constexpr auto jsonFields() { return std::tuple{Field{"content", &ClaudeMessageResponse::content}}; }
};

struct ClaudeStreamError {
    std::optional<std::string> message;
    static constexpr auto jsonFields() { return std::tuple{Field{"message", &ClaudeStreamError::message}}; }
};

// One record serves the different event kinds of the stream. Look at type first: delta is for
// content pieces and error for an "error" event, and many events carry neither.
struct ClaudeStreamEvent {
    struct Delta {
        // This type names the kind of piece and is separate from the event's own type one level
        // up.
        std::optional<std::string> type;
        std::optional<std::string> text;
        std::optional<std::string> thinking;
        std::optional<std::string> summary;

        static constexpr auto jsonFields() {
            return std::tuple{Field{"type", &Delta::type}, Field{"text", &Delta::text},
                              Field{"thinking", &Delta::thinking}, Field{"summary", &Delta::summary}};
        }
    };

    std::optional<std::string> type;
    std::optional<Delta> delta;
    std::optional<ClaudeStreamError> error;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"type", &ClaudeStreamEvent::type}, Field{"delta", &ClaudeStreamEvent::delta},
                          Field{"error", &ClaudeStreamEvent::error}};
    }
};

struct DeepLResponse {
    struct Translation {
        std::string text;
        static constexpr auto jsonFields() { return std::tuple{Field{"text", &Translation::text}}; }
    };

    // May be empty even when decoding succeeded, so test it before taking the first translation.
    std::vector<Translation> translations;

    static constexpr auto jsonFields() { return std::tuple{Field{"translations", &DeepLResponse::translations}}; }
};

struct YoudaoResponse {
    // Youdao reports failures inside the body, as a code held in text, so a good HTTP status alone
    // does not mean success.
    std::string errorCode;
    // Optional since an answer that reports an error need not bring a translation; each entry is
    // one piece of the result.
    std::optional<std::vector<std::string>> translation;
    std::optional<std::string> l;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"errorCode", &YoudaoResponse::errorCode},
                          Field{"translation", &YoudaoResponse::translation}, Field{"l", &YoudaoResponse::l}};
    }
};

// Flat record for the events of the official stream: pieces come in delta, the "done" event may
// bring the whole text in translatedText, and a failure comes in error.
struct OfficialTranslationStreamEvent {
    std::optional<std::string> type;
    std::optional<std::string> delta;
    std::optional<std::string> translatedText;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        using R = OfficialTranslationStreamEvent;
        return std::tuple{Field{"type", &R::type}, Field{"delta", &R::delta},
                          Field{"translatedText", &R::translatedText}, Field{"error", &R::error}};
    }
};

// ---- credential file ----

struct YoudaoCredentialFile {
    // Each key is optional because the file may use different names for the key and the secret.
    // Decoding therefore succeeds on a file with no usable pair, and the code that reads the
    // record must check for one.
    std::optional<std::string> appKey;
    std::optional<std::string> appId;
    std::optional<std::string> appSecret;
    std::optional<std::string> apiKey;
    std::optional<std::string> apiSecret;

    static constexpr auto jsonFields() {
        using R = YoudaoCredentialFile;
        return std::tuple{Field{"appKey", &R::appKey}, Field{"appId", &R::appId}, Field{"appSecret", &R::appSecret},
                          Field{"apiKey", &R::apiKey}, Field{"apiSecret", &R::apiSecret}};
    }
};

// Decodes one answer or stream payload; throws JsonDecodingError, whose text says what did not fit.
template <class Record> Record decodeServiceAnswer(std::string_view text) {
    // decodeJson reports failure through an empty result and this text; the code below turns that
    // into an exception, so callers get either a complete record or a throw.
    std::string error;
    auto record = decodeJson<Record>(text, error);
    if (!record)
        throw JsonDecodingError("The data couldn't be read because it isn't in the correct format. (" + error + ")");
    // The dereferenced record is an lvalue, so without the move the whole answer would be copied.
    return std::move(*record);
}

// The body of a request record as outside services get it: compact, "/" escaped.
template <class Record> std::string encodeServiceBody(const Record& record) {
    // Escaping changes the bytes but not the value: "a/b" is sent as "a\/b", which a JSON parser
    // reads back as "a/b".
    return dumpJsonEscapingSlashes(encodeJsonValue(record));
}

} // namespace norvale
