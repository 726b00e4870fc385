// The failures of finding, locking, starting and waiting for a shared llama-server. Each program
// words them in its own language: the kind is what callers decide on.
#pragma once

#include <stdexcept>
#include <string>

namespace norvale {

class LocalServerError : public std::runtime_error {
public:
    enum class Kind {
        runtimeNotFound,   // no candidate folder holds an executable bin/llama-server
        executableMissing, // detail: the executable's path
        spawnFailed,       // detail: the system's description of the failure
        lockOpenFailed,    // the start-up lock file cannot be opened
        lockAcquireFailed, // the exclusive lock cannot be taken
        serverExited,      // the child ended before it answered its health probe
        timedOut,          // no healthy probe within the wait limit; the child was stopped
        cancelled,         // the caller's cancellation ended the wait; the child was stopped
    };

    LocalServerError(Kind kind, std::string detail = {});

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

} // namespace norvale
