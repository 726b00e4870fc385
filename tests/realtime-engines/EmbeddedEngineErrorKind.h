// The kind of embedded-engine error a piece of test code ends with.
#pragma once

#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include <gtest/gtest.h>

namespace norvale::testing {

// Runs `body` and gives the kind of the EmbeddedLLMError it throws; a body that throws none fails
// the test (and gives `unavailable`).
template <class Body> EmbeddedLLMTranslationEngine::EmbeddedLLMError::Kind embeddedErrorKind(Body body) {
    try {
        body();
    } catch (const EmbeddedLLMTranslationEngine::EmbeddedLLMError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no engine error was thrown";
    return EmbeddedLLMTranslationEngine::EmbeddedLLMError::Kind::unavailable;
}

} // namespace norvale::testing
