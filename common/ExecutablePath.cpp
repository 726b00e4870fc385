// The running program's executable, read from the process file system.
#include "common/ExecutablePath.h"

namespace norvale {

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace norvale
