// Helpers of the analytics tests: scoped environment changes and the batches a loopback server received.
#pragma once

#include <nlohmann/json.hpp>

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

// The JSON batch of one logged request.
nlohmann::json uploadedBatch(const nlohmann::json& loggedRequest);

} // namespace norvale::testing
