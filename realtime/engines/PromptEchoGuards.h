// The two tests with which the embedded engine keeps echoed instructions off the screen.
#pragma once

#include "realtime/engines/PromptEchoDetection.h"

#include <functional>
#include <string_view>

namespace norvale {

// Both take the model's output (or the partial output so far) and the source text that was sent,
// and never fail. A test left empty never holds.
struct PromptEchoGuards {
    // True when the output repeats the translation instructions or the prompt's markers instead of
    // translating the source.
    std::function<bool(std::string_view output, std::string_view source)> outputLeaksPrompt;
    // True while a growing partial output may still turn into such an echo and must not be shown.
    std::function<bool(std::string_view partial, std::string_view source)> mayBeginInstructionEcho;

    bool leaks(std::string_view output, std::string_view source) const {
        return outputLeaksPrompt && outputLeaksPrompt(output, source);
    }
    bool mayBeginEcho(std::string_view partial, std::string_view source) const {
        return mayBeginInstructionEcho && mayBeginInstructionEcho(partial, source);
    }
};

// The program's guards: outputLeaksPrompt and mayBeginInstructionEcho.
inline PromptEchoGuards standardPromptEchoGuards() {
    return {.outputLeaksPrompt = outputLeaksPrompt, .mayBeginInstructionEcho = mayBeginInstructionEcho};
}

} // namespace norvale
