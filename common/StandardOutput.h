// Raw writing to standard output and standard error, bypassing stdio buffering.
#pragma once

#include <string_view>

namespace norvale {

// Writes every byte to the descriptor, retrying short writes and EINTR. Returns false on failure.
bool writeAllToDescriptor(int fd, std::string_view bytes);

// Writes the bytes and a line feed in one system call where the descriptor takes them whole, so a
// reader never waits on a line that is written but not yet ended; short writes and EINTR are
// retried. Returns false on failure.
bool writeLineToDescriptor(int fd, std::string_view line);

} // namespace norvale
