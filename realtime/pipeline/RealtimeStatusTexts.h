// The realtime window's counted status texts: completed blocks and capture reconnect attempts.
#pragma once

#include <cstdint>
#include <string>

namespace norvale {

// "完成 %d" in the current interface language with the count in place of the placeholder.
std::string realtimeCompletedStatus(std::int64_t count);

// "重连中 · %d 次" in the current interface language with the count in place of the placeholder.
std::string realtimeReconnectStatus(std::int64_t count);

} // namespace norvale
