// Helpers of the analytics tests: the batches a loopback server received.
#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <nlohmann/json.hpp>

namespace norvale::testing {

// The JSON batch of one logged request.
nlohmann::json uploadedBatch(const nlohmann::json& loggedRequest);

} // namespace norvale::testing
