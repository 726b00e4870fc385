// One resolved engine of a request: what its job needs besides the request itself.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/prompting/ModelPreset.h"

#include <string>
#include <variant>

namespace norvale {

// A selection owns copies of its preset or configuration and refers to nothing of the request.
struct TranslationEngineSelection {
    // A SiliconFlow-hosted model with its preset, already merged from a configuration where one applied.
    struct SiliconFlow {
        ModelPreset preset;
    };
    // The configured providers carry their whole configuration: keys, base URL, model and settings.
    struct DeepL {
        BackendProviderConfig config;
    };
    struct OpenAPI {
        BackendProviderConfig config;
    };
    struct Claude {
        BackendProviderConfig config;
    };
    struct OpenRouter {
        BackendProviderConfig config;
    };
    // An engine id that matched nothing; both fields hold that id.
    struct Unavailable {
        std::string id;
        std::string name;
    };
    struct LocalBasic {};
    struct LocalAdvanced {};
    struct OfficialGoogle {};
    struct OfficialDeepSeek {};
    struct Youdao {};

    using Case = std::variant<SiliconFlow, DeepL, OpenAPI, Claude, OpenRouter, Unavailable, LocalBasic, LocalAdvanced,
                              OfficialGoogle, OfficialDeepSeek, Youdao>;
    Case value;

    template <class Alternative> bool is() const { return std::holds_alternative<Alternative>(value); }
    template <class Alternative> const Alternative& as() const { return std::get<Alternative>(value); }
};

} // namespace norvale
