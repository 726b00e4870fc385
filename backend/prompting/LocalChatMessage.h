// One message of a local model's chat request.
#pragma once

#include "common/JsonRecord.h"

#include <string>

namespace norvale {

// Written into the local server's chat request under "role" and "content"; roles are "system", "user" and
// "assistant".
struct LocalChatMessage {
    std::string role;
    std::string content;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"role", &LocalChatMessage::role}, Field{"content", &LocalChatMessage::content}};
    }

    bool operator==(const LocalChatMessage&) const = default;
};

} // namespace norvale
