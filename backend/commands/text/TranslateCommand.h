// The "translate" command: the request's text and mode prepared, one TranslationResponse line written.
#pragma once

#include "backend/BackendRequest.h"

#include <string>

namespace norvale {

// The request's `sourceText` trimmed of white space and line breaks; absent gives "".
std::string preparedSourceText(const BackendRequest& request);

// The request's `mode` exactly as given (untrimmed) when it holds more than white space; else "input".
std::string preparedMode(const BackendRequest& request);

// Translates with the built-in runtime and writes the reply as one JSON line. Only the multi-segment
// driver's errors reach the caller; engine failures are results inside the reply.
void runTranslateCommand(const BackendRequest& request);

// Streams the translation's progress and ends with one "done" line holding the reply.
void runTranslateStreamCommand(const BackendRequest& request);

} // namespace norvale
