// The v3 request signature of Youdao's text translation service.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// The text as the signature includes it: whole up to 20 user-perceived characters, else its first 10,
// its character count and its last 10.
std::string youdaoSignatureInput(std::string_view text);

// sha256Hex of appKey + signature input + salt + curtime + appSecret.
std::string youdaoSignature(std::string_view appKey, std::string_view text, std::string_view salt,
                            std::string_view curtime, std::string_view appSecret);

} // namespace norvale
