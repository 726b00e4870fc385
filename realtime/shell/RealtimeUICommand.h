// The host app's commands on the realtime window's standard input: one JSON object per line with a
// "type" and an optional "locale". The channel is one-way: nothing is ever answered.
#pragma once

#include "common/JsonRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct RealtimeUICommand {
    std::string type;
    std::optional<std::string> locale; // a null "locale" counts as absent

    static constexpr auto jsonFields() {
        return std::tuple{Field{"type", &RealtimeUICommand::type}, Field{"locale", &RealtimeUICommand::locale}};
    }
};

// The command of one line (its newline already removed; a trailing carriage return is dropped
// here), or nullopt for anything that is not a JSON object with a string "type" and, when present, a
// string or null "locale". Other keys are ignored.
std::optional<RealtimeUICommand> decodeRealtimeUICommand(std::string_view line);

// Reads lines from the file descriptor until the end of input (or a read error) and hands each
// decoded command to `post`, in order; undecodable lines are skipped silently. Blocks; the caller
// runs it on a thread of its own. Never writes anything.
void readRealtimeUICommands(int fileDescriptor, const std::function<void(RealtimeUICommand)>& post);

} // namespace norvale
