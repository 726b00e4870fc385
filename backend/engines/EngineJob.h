// One engine's piece of work for a translate request, ready to run without arguments.
#pragma once

#include "backend/BackendReplies.h"

#include <cstddef>
#include <functional>

namespace norvale {

// Owns copies of everything it needs and returns exactly one result; it turns every failure into an
// unavailable result, so it never throws.
using EngineJob = std::function<TranslationEngineResponse()>;

// A job with the position of its engine in the request's engine list (from 0).
struct EngineJobEntry {
    std::size_t index = 0;
    EngineJob job;
};

} // namespace norvale
