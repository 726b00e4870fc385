// Helpers of the analytics tests.
#include "tests/analytics/AnalyticsTestSupport.h"

namespace norvale::testing {

nlohmann::json uploadedBatch(const nlohmann::json& loggedRequest) {
    // The server inflates a gzip body before logging it (and refuses one that does not inflate).
    return nlohmann::json::parse(loggedRequest.value("body", std::string()));
}

} // namespace norvale::testing
