// LocalServerError: what() names the kind and its detail, for logs; users see each program's texts.
#include "common/localserver/LocalServerError.h"

namespace norvale {
namespace {

// Builds the log text of a start-up failure: the constructor passes kind and detail to describe,
// which takes the fixed wording from kindName and appends the detail, and the result becomes
// what() while both parts stay readable on their own.
const char* kindName(LocalServerError::Kind kind) {
    switch (kind) {
    case LocalServerError::Kind::runtimeNotFound:
        return "NativeRuntime/bin/llama-server not found";
    case LocalServerError::Kind::executableMissing:
        return "llama-server missing";
    case LocalServerError::Kind::spawnFailed:
        return "llama-server could not be started";
    case LocalServerError::Kind::lockOpenFailed:
        return "unable to open local model startup lock";
    case LocalServerError::Kind::lockAcquireFailed:
        return "unable to acquire local model startup lock";
    case LocalServerError::Kind::serverExited:
        return "llama-server exited";
    case LocalServerError::Kind::timedOut:
        return "llama-server start-up timed out";
    case LocalServerError::Kind::cancelled:
        return "llama-server start-up cancelled";
    }
    return "local server error";
}

// Without a detail the colon is left out: serverExited gives "llama-server exited", and with the
// detail "code 1" it gives "llama-server exited: code 1".
std::string describe(LocalServerError::Kind kind, const std::string& detail) {
    return detail.empty() ? kindName(kind) : std::string(kindName(kind)) + ": " + detail;
}

} // namespace

// The base class is initialised first, so describe reads detail before it is moved into detail_.
LocalServerError::LocalServerError(Kind kind, std::string detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

} // namespace norvale
