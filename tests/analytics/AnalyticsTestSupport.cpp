// Helpers of the analytics tests.
#include "tests/analytics/AnalyticsTestSupport.h"

#include <cstdlib>

namespace norvale::testing {

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        ::setenv(name_, value->c_str(), 1);
    else
        ::unsetenv(name_);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

nlohmann::json uploadedBatch(const nlohmann::json& loggedRequest) {
    // The server inflates a gzip body before logging it (and refuses one that does not inflate).
    return nlohmann::json::parse(loggedRequest.value("body", std::string()));
}

} // namespace norvale::testing
