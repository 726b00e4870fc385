// The embedded engine's error descriptions.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

namespace norvale {
namespace {

// Builds the text that what() returns. Only unavailable and invalidResponse include the detail;
// the other kinds have fixed texts.
std::string describe(EmbeddedLLMTranslationEngine::EmbeddedLLMError::Kind kind, const std::string& detail) {
    using Kind = EmbeddedLLMTranslationEngine::EmbeddedLLMError::Kind;
    switch (kind) {
    case Kind::unavailable:
        return "Embedded translator unavailable: " + detail;
    case Kind::invalidResponse:
        return "Invalid embedded translator response: " + detail;
    case Kind::serverExited:
        return "Embedded translator exited";
    case Kind::timedOut:
        return "Embedded translator timed out";
    case Kind::contextExceeded:
        return "Embedded translator context exceeded";
    case Kind::outputTruncated:
        return "Embedded translator output truncated";
    case Kind::promptLeak:
        return "Embedded translator returned prompt text";
    }
    // Reached only by a value outside the listed kinds; every enumerator returns above.
    return "Embedded translator failed";
}

} // namespace

// The base class is initialised first, so describe reads detail before it is moved into detail_.
EmbeddedLLMTranslationEngine::EmbeddedLLMError::EmbeddedLLMError(Kind kind, std::string detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

} // namespace norvale
