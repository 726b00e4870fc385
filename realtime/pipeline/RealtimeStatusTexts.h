// The realtime window's counted status texts: completed blocks and capture reconnect attempts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvale {

// Looks a text up in the current interface language by its Chinese key, with a comment for translators;
// a key no table holds comes back unchanged.
using TextLookup = std::function<std::string(std::string_view key, std::string_view comment)>;

// "完成 %d" in the interface language (the current one without a lookup) with the count in place of
// the placeholder.
std::string realtimeCompletedStatus(std::int64_t count, const TextLookup& lookup = {});

// "重连中 · %d 次" in the interface language with the count in place of the placeholder.
std::string realtimeReconnectStatus(std::int64_t count, const TextLookup& lookup = {});

// The text with its first integer placeholder ("%d", "%ld", "%lld", "%i" or the positional "%1$d")
// replaced by the count and every "%%" by "%". Other text stays as it is.
std::string formatCountStatus(std::string_view format, std::int64_t count);

} // namespace norvale
