// Echo guards for the engine tests: an output naming the general prompt's first words leaks, and a
// partial output that may still grow into those words is held back.
#pragma once

#include "common/text/TextUtilities.h"
#include "realtime/engines/PromptEchoGuards.h"

#include <string>

namespace norvale::testing {

inline PromptEchoGuards testPromptEchoGuards() {
    static const std::string echo = "translate all of the source text";
    return {.outputLeaksPrompt = [](std::string_view output,
                                    std::string_view) { return lowercased(output).find(echo) != std::string::npos; },
            .mayBeginInstructionEcho =
                [](std::string_view partial, std::string_view) {
                    return echo.starts_with(lowercased(trimWhitespace(partial)));
                }};
}

} // namespace norvale::testing
