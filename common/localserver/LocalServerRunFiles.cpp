// Run folder, run file names and the atomically replaced pid file.
#include "common/localserver/LocalServerRunFiles.h"

#include "common/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvale {

std::filesystem::path localServerRunDirectory() {
    std::filesystem::path directory = applicationSupportDirectory() / "NativeRuntime" / "run";
    std::filesystem::create_directories(directory);
    return directory;
}

std::filesystem::path localServerRunFile(std::string_view engineID, std::string_view extension) {
    std::string name(engineID);
    name.append(extension);
    return localServerRunDirectory() / name;
}

void writeLocalServerPIDFile(std::string_view engineID, pid_t pid) noexcept {
    try {
        const std::filesystem::path target = localServerRunFile(engineID, ".pid");
        std::string temporary = target.string() + ".XXXXXX";
        int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
        if (descriptor < 0)
            return;
        const std::string contents = std::to_string(pid) + "\n";
        bool written = true;
        for (std::size_t done = 0; done < contents.size() && written;) {
            ssize_t count = ::write(descriptor, contents.data() + done, contents.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            written = count > 0;
            if (written)
                done += static_cast<std::size_t>(count);
        }
        // mkostemp creates the file 0600; the pid is no secret, keep the usual file mode.
        fchmod(descriptor, 0644);
        if (::close(descriptor) != 0)
            written = false;
        if (!written || std::rename(temporary.c_str(), target.c_str()) != 0)
            ::unlink(temporary.c_str());
    } catch (...) {
        // The pid file only informs; a failure to write it never stops a start-up.
    }
}

} // namespace norvale
