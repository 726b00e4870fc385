// The start-up lock: an advisory flock on a file that is never written or deleted.
#include "common/localserver/LocalServerStartupLock.h"

#include "common/localserver/LocalServerError.h"
#include "common/localserver/LocalServerRunFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace norvale {

LocalServerStartupLock::LocalServerStartupLock(std::string_view engineID) {
    const std::filesystem::path path = localServerRunFile(engineID, ".lock");
    std::filesystem::create_directories(path.parent_path());
    // Close-on-exec above all here: a server that inherited this descriptor would hold the lock for
    // its whole life and block every later start-up.
    do {
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0)
        throw LocalServerError(LocalServerError::Kind::lockOpenFailed);
    int result;
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor_);
        throw LocalServerError(LocalServerError::Kind::lockAcquireFailed);
    }
}

LocalServerStartupLock::~LocalServerStartupLock() {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

} // namespace norvale
