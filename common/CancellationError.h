// The error that ends work its caller no longer wants, and the check that raises it.
#pragma once

#include <stdexcept>
#include <stop_token>

namespace norvale {

// Thrown when a std::stop_token handed to an operation was asked to stop. Callers that cancel treat
// it as "no result", never as a failure to report.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

inline void throwIfCancelled(const std::stop_token& cancellation) {
    if (cancellation.stop_requested())
        throw CancellationError();
}

} // namespace norvale
