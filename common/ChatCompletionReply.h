// The reply of a chat-completions request as both programs read it, from llama-server and from
// outside services, with the reasoning some models send beside the answer: every member optional
// (null counts as absent), members not named here ignored, a wrong type fails decoding.
#pragma once

#include "common/JsonRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct ReasoningDetail {
    std::optional<std::string> text;
    std::optional<std::string> summary;
    std::optional<std::string> data;

    static constexpr auto jsonFields() {
        using R = ReasoningDetail;
        return std::tuple{Field{"text", &R::text}, Field{"summary", &R::summary}, Field{"data", &R::data}};
    }
};

// The assistant message of a blocking chat answer, and equally the delta of a streamed chunk.
struct ChatAnswerMessage {
    std::optional<std::string> content;
    std::optional<std::string> reasoning_content;
    std::optional<std::string> reasoning;
    std::optional<std::vector<ReasoningDetail>> reasoning_details;

    static constexpr auto jsonFields() {
        using R = ChatAnswerMessage;
        return std::tuple{Field{"content", &R::content}, Field{"reasoning_content", &R::reasoning_content},
                          Field{"reasoning", &R::reasoning}, Field{"reasoning_details", &R::reasoning_details}};
    }
};

struct ChatCompletionReply {
    struct Choice {
        using Message = ChatAnswerMessage;
        std::optional<Message> message;
        std::optional<std::string> text;
        std::optional<std::string> finish_reason;
        static constexpr auto jsonFields() {
            return std::tuple{Field{"message", &Choice::message}, Field{"text", &Choice::text},
                              Field{"finish_reason", &Choice::finish_reason}};
        }
    };
    std::optional<std::vector<Choice>> choices;
    std::optional<std::string> content;
    static constexpr auto jsonFields() {
        return std::tuple{Field{"choices", &ChatCompletionReply::choices},
                          Field{"content", &ChatCompletionReply::content}};
    }

    // The first choice's message content, else its text, else the top-level content, else "".
    std::string answerText() const {
        if (choices && !choices->empty()) {
            const Choice& choice = choices->front();
            if (choice.message && choice.message->content)
                return *choice.message->content;
            if (choice.text)
                return *choice.text;
        }
        return content.value_or("");
    }

    // The reply in `body`; throws JsonDecodingError whose text begins with `readerName`'s answer.
    static ChatCompletionReply decode(std::string_view body, std::string_view readerName) {
        std::string error;
        std::optional<ChatCompletionReply> decoded = decodeJson<ChatCompletionReply>(body, error);
        if (!decoded)
            throw JsonDecodingError("The " + std::string(readerName) + "'s answer could not be read: " + error);
        return std::move(*decoded);
    }
};

} // namespace norvale
