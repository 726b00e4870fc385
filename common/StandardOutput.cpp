// Unbuffered writes, so each reply line leaves the process as soon as it is written.
#include "StandardOutput.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace norvale {

// Pushes bytes straight to a descriptor with system calls, looping until the kernel has taken them
// all. The line writer first tries one gathered write of text and line feed, then uses the plain
// loop for whatever is left.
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

bool writeLineToDescriptor(int fd, std::string_view line) {
    static const char lineFeed = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&lineFeed), 1}};
    ssize_t written;
    do {
        written = ::writev(fd, parts, 2);
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        return false;
    const auto done = static_cast<std::size_t>(written);
    // The count includes the line feed: for a 5-byte line, 6 means all was taken, while 5 leaves
    // just the line feed.
    if (done > line.size())
        return true;
    return writeAllToDescriptor(fd, line.substr(done)) && writeAllToDescriptor(fd, "\n");
}

} // namespace norvale
