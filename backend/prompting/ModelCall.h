// One prepared call of an online language model: preset, prompts, examples and the answer parsers.
#pragma once

#include "backend/prompting/ModelPreset.h"
#include "backend/prompting/TranslationPromptExamples.h"
#include "common/JsonRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// One message of a chat request: role "system", "user" or "assistant", and its text.
struct ChatMessage {
    std::string role;
    std::string content;

    bool operator==(const ChatMessage&) const = default;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"role", &ChatMessage::role}, Field{"content", &ChatMessage::content}};
    }
};

// A plain value; the parsers are pure functions of the raw answer text, callable from any thread.
struct ModelCall {
    using Parser = std::function<std::optional<std::string>(const std::string& rawAnswer)>;

    ModelPreset model; // its additionalSystemInstruction is already folded into `system` where it applies
    std::string system;
    std::string user;
    std::vector<TranslationPromptExample> examples;
    Parser parseFinal;   // the complete answer -> display text; nullopt: no usable answer
    Parser parsePartial; // the answer received so far -> display text, while streaming
    // Set: a streaming caller re-parses the whole answer after each piece and passes on only the text
    // that extends what it passed on before. Clear: it passes the raw pieces on.
    bool emitsStructuredDeltas = false;

    // The OpenAI-style list: the system message, each example as a user and an assistant message,
    // then the user message.
    std::vector<ChatMessage> chatMessages() const;
    // The Anthropic-style list: as chatMessages() without the system message (it travels apart).
    std::vector<ChatMessage> claudeMessages() const;
};

} // namespace norvale
