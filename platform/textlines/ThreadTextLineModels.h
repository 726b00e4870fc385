// The calling thread's detector and recogniser over the model files the set-up script prepared,
// loaded on first use and kept until the thread ends (each network holds per-run buffers, so no two
// threads share one).
#pragma once

#include "platform/textlines/TextLineDetector.h"
#include "platform/textlines/TextLineRecognizer.h"

#include <optional>
#include <string>

namespace norvale {

// nullptr when the model files are missing or do not load; textLineModelProblem() then says why.
TextLineDetector* threadTextLineDetector();
TextLineRecognizer* threadTextLineRecognizer();

// Why the models cannot be used, once a thread failed to load them; nullopt otherwise.
std::optional<std::string> textLineModelProblem();

} // namespace norvale
