// The checks every parsed local answer passes before it counts as a translation, and their self-test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// Returns when `output` is acceptable; otherwise throws LocalRuntimeError: invalidResponse
// "empty parsed output" for blank output, promptLeak when the output repeats the prompt, and
// targetLanguageMismatch when a Chinese target got Japanese or Korean (at least a quarter of the
// letters kana or Hangul, and the recogniser names "ja" or "ko"). Polish passes no target.
void validateTranslationOutput(std::string_view output, const std::optional<std::string>& targetLanguage);

// The scalars of general categories L and M, in order.
std::string lettersOnly(std::string_view text);

// The scalars in U+AC00–U+D7AF, U+3040–U+30FF or U+FF66–U+FF9D, in order.
std::string kanaAndHangulOnly(std::string_view text);

// Runs fixed cases through validateTranslationOutput; returns when all behave, else throws the first
// failure (invalidResponse "wrong-language output was accepted", "empty output was accepted",
// "prompt leak was accepted", or whatever a case threw).
void verifyLocalOutputValidation();

} // namespace norvale
