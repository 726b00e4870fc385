// Which engines a translate request names: the id list and how it is read from the environment.
#pragma once

#include "backend/BackendRequest.h"

#include <string>
#include <vector>

namespace norvale {

// The request's `engineIds` when the key is present (even as an empty list), else the comma-separated
// NORVALE_ENGINE_IDS; items trimmed, blanks and repeats dropped, first occurrences kept in order.
std::vector<std::string> requestedEngineIds(const BackendRequest& request);

// The variable's value cut at every ",", each piece trimmed, empty pieces dropped. Absent: empty.
std::vector<std::string> environmentList(const char* name);

} // namespace norvale
