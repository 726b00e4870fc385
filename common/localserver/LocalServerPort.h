// The loopback port of a model tier's server, chosen by environment variables both programs read,
// and a free port for a private server.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvale {

// A port variable's value: trimmed of white space and line breaks, then an optional single "+" or
// "-" and ASCII digits only, within 1024...65535. nullopt otherwise (also on overflow).
std::optional<int> parseLocalServerPort(std::string_view value);

// The first of `environmentKeys` (read afresh, in order) whose value parses as a port, else
// `defaultPort`. Unset, empty and invalid variables are skipped. Never fails.
int resolveLocalServerPort(std::span<const std::string> environmentKeys, int defaultPort);

// True when no socket holds 127.0.0.1:`port` right now: none listens on it (whatever reuse options
// it set) and no connection, open or closing, uses it.
bool isLoopbackPortFree(int port);

// A port drawn uniformly from `first`...`last` that `isFree` accepts. Gives up after `attempts`
// draws and returns the last one drawn, so a server started there fails as it would have anyway.
int randomFreeLoopbackPort(int first, int last, const std::function<bool(int)>& isFree = isLoopbackPortFree,
                           int attempts = 64);

} // namespace norvale
