// SHA-256 digests of text: request signatures and the realtime pipeline's content digests.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// The SHA-256 digest of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view text);

} // namespace norvale
