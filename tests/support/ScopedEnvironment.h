// One environment variable changed for the length of a scope.
#pragma once

#include <optional>
#include <string>

namespace norvale::testing {

// Sets the variable (or, with nullopt, removes it) and puts back the value it had when destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace norvale::testing
