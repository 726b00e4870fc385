// The backend's developer log: one time-stamped line per call, only when NORVALE_DEBUG is "1".
#pragma once

#include <string_view>

namespace norvale {

// Appends "<ISO 8601 UTC, whole seconds> <message>\n" to the shared debug log. Costs one
// environment lookup when logging is off. Callable from any thread; never throws, never reports.
void debugLog(std::string_view message);

} // namespace norvale
