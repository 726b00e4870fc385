// The cross-process start-up lock of one tier's llama-server, the only synchronisation between
// backend runs and the realtime program: probe, lock, probe again, launch, unlock.
#pragma once

#include <string_view>

namespace norvale {

class LocalServerStartupLock {
public:
    // Opens (creating with mode 0600) the run folder's engineID.lock, close-on-exec, and takes an
    // exclusive whole-file flock, blocking until it is granted. Throws std::filesystem's error when
    // the run folder cannot be created, LocalServerError lockOpenFailed or lockAcquireFailed.
    explicit LocalServerStartupLock(std::string_view engineID);
    // Unlocks and closes.
    ~LocalServerStartupLock();

    LocalServerStartupLock(const LocalServerStartupLock&) = delete;
    LocalServerStartupLock& operator=(const LocalServerStartupLock&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace norvale
