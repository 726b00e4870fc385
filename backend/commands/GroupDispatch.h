// Dispatch inside a command-group module: each row maps a command to its handler.
#pragma once

#include "backend/BackendError.h"
#include "backend/BackendRequest.h"
#include "backend/CommandGroup.h"

#include <span>
#include <string>
#include <string_view>

namespace norvale {

// A handler reads the request and writes its replies; nullptr marks a command not built yet.
using CommandHandler = void (*)(const BackendRequest& request);

struct GroupCommand {
    std::string_view name;
    CommandHandler handler;
};

inline void dispatchGroupCommand(std::span<const GroupCommand> commands, const std::string& command,
                                 const BackendRequest& request) {
    for (const GroupCommand& row : commands) {
        if (row.name != command)
            continue;
        if (row.handler == nullptr)
            throw CommandNotBuilt(command);
        row.handler(request);
        return;
    }
    throw BackendError::unsupportedCommand(command);
}

} // namespace norvale
