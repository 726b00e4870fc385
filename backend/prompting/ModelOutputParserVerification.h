// A built-in check of the model-output parser over eight fixed answers, run by "verify_model_parser".
#pragma once

#include <stdexcept>
#include <string>

namespace norvale {

// The first case that failed; what() is the case's message.
class ModelOutputParserVerificationError : public std::runtime_error {
public:
    explicit ModelOutputParserVerificationError(const std::string& message) : std::runtime_error(message) {}
    static constexpr const char* domain = "Norvale.ModelOutputParser";
    static constexpr int code = 1;
};

// Runs the cases in order and returns when all pass; throws ModelOutputParserVerificationError for
// the first that fails (later cases are not run). Touches no network, file or model.
void verifyModelOutputParser();

} // namespace norvale
