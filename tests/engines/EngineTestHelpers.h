// Small helpers shared by the engine tests.
#pragma once

#include "backend/prompting/ModelCall.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace norvale::testing {

// A model call with one example pair; thinking on also sets the 2048-token budget.
inline ModelCall sampleModelCall(std::optional<bool> thinking = std::nullopt, double timeout = 10) {
    ModelCall call;
    call.model.id = "custom";
    call.model.name = "Custom";
    call.model.model = "vendor/model-1";
    call.model.temperature = 0.3;
    call.model.enableThinking = thinking;
    if (thinking == true)
        call.model.thinkingBudget = 2048;
    call.model.timeout = timeout;
    call.system = "system text / rules";
    call.user = "Input JSON:\n{}";
    call.examples = {{"example in", "example out"}};
    return call;
}

// what() of the exception `action` throws, or "no error".
inline std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace norvale::testing
