// Raw writing to standard output and standard error, bypassing stdio buffering.
#pragma once

#include <string_view>

namespace norvale {

// Writes every byte to the descriptor, retrying short writes and EINTR. Returns false on failure.
bool writeAllToDescriptor(int fd, std::string_view bytes);

} // namespace norvale
