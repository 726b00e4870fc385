// Which known language a source text is written in: a script count checked against the platform recogniser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// A guess from the scripts of the text alone: "ko" (any Hangul), "ja" (any kana), "ar", "hi", "th",
// "zh-Hans" (any Han), "ru" (more Cyrillic than ASCII letters), "en" (any ASCII letter), else nullopt.
std::optional<std::string> guessLanguageFromScript(std::string_view text);

// Turns the recogniser's raw answer into a known code: "nb" counts as "no"; absent, empty and codes outside
// the known ones (Bulgarian, say) give nullopt.
std::optional<std::string> recognizeDominantLanguage(const std::optional<std::string>& recognized);

// True when the script guess should win over the recogniser's known code.
bool shouldKeepScriptGuess(std::string_view scriptGuess, std::string_view recognized);

// The recogniser's raw answer for a text (a language code or nullopt).
using DominantLanguageRecognizer = std::function<std::optional<std::string>(std::string_view)>;

// A known code, or "unknown" when neither the scripts nor the recogniser name a known language.
// The first form asks the platform recogniser; the second any recogniser (tests pass fixed answers).
std::string detectSourceLanguage(std::string_view text);
std::string detectSourceLanguage(std::string_view text, const DominantLanguageRecognizer& recognizer);

} // namespace norvale
