// Environment changes that last for one scope.
#pragma once

#include <optional>
#include <string>

namespace norvale::testing {

// Sets (or, with nullopt, removes) one environment variable for the length of a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace norvale::testing
