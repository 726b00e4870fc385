// gzip compression of upload bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// `data` as one gzip member (RFC 1952), or nullopt when zlib fails.
std::optional<std::string> gzipCompressed(std::string_view data);

} // namespace norvale
