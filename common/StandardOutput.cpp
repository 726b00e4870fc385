// Unbuffered writes, so each reply line leaves the process as soon as it is written.
#include "StandardOutput.h"

#include <cerrno>
#include <unistd.h>

namespace norvale {

bool writeAllToDescriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace norvale
