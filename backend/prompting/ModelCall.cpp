// Message lists of a model call.
#include "backend/prompting/ModelCall.h"

namespace norvale {

// Lays out example turns, then the user message; the chat list puts a system message before that
// same sequence, so the two cannot drift apart.
std::vector<ChatMessage> ModelCall::claudeMessages() const {
    std::vector<ChatMessage> messages;
    // Exact count: 3 examples give 7 messages.
    messages.reserve(examples.size() * 2 + 1);
    for (const auto& example : examples) {
        messages.push_back({"user", example.user});
        messages.push_back({"assistant", example.assistant});
    }
    messages.push_back({"user", user});
    return messages;
}

std::vector<ChatMessage> ModelCall::chatMessages() const {
    // Present even when `system` is empty.
    std::vector<ChatMessage> messages{{"system", system}};
    auto rest = claudeMessages();
    messages.insert(messages.end(), rest.begin(), rest.end());
    return messages;
}

} // namespace norvale
