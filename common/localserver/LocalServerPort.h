// The loopback port of a model tier's server, chosen by environment variables both programs read.
#pragma once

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

} // namespace norvale
