// One few-shot pair sent between a model call's system prompt and its user message.
#pragma once

#include <string>

namespace norvale {

struct TranslationPromptExample {
    std::string user;      // the example's user message
    std::string assistant; // the answer expected for it

    bool operator==(const TranslationPromptExample&) const = default;
};

} // namespace norvale
