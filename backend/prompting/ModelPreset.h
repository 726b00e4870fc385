// One model setting of the online engines: which model to ask, how warm, whether to think, how long to wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvale {

struct ModelPreset {
    std::string id;    // a preset-table row id, or a provider configuration's id
    std::string name;  // display name of the results made with this preset
    std::string model; // the provider's model identifier
    double temperature = 0;
    std::optional<bool> enableThinking;         // absent: the request carries no thinking field
    std::optional<std::int32_t> thinkingBudget; // absent: no budget field
    double timeout = 0;                         // request time-out in seconds
    std::optional<std::string> additionalSystemInstruction;

    bool operator==(const ModelPreset&) const = default;
};

} // namespace norvale
