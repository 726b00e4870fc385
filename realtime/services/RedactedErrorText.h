// The scrubber the realtime translation service applies to provider error texts before it logs or
// records them.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// The error text with web addresses, authorisation values, key-like tokens and file paths replaced by
// "[url]", "[redacted]" and "[path]", white-space runs collapsed to one space and the ends trimmed; cut
// to `limit` user-perceived characters, the last being "…", when longer. A text that is empty before
// or after scrubbing gives "unknown_error". Never fails; callable from any thread.
std::string redactedErrorText(std::string_view text, int limit);

} // namespace norvale
