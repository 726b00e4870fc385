// Where the running program's executable lives.
#pragma once

#include <filesystem>
#include <optional>

namespace norvale {

// The target of /proc/self/exe, or nullopt when it cannot be read.
std::optional<std::filesystem::path> executablePath();

} // namespace norvale
