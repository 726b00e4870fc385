// Which recognised image texts are worth translating, the request values the image commands log and
// route by, and which translation of a response is put back on the image. Pure rules: no state, safe
// from any thread, never throw (except the self-test).
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"

#include <string>
#include <string_view>

namespace norvale {

// The request's first engine id that is not blank, trimmed, else "default". The environment's engine
// list does not count here.
std::string primaryEngineID(const BackendRequest& request);

// "zh", "zh-Hans" and "zh-CHS" become "zh-Hans"; "zh-Hant" and "zh-CHT" become "zh-Hant"; any other
// code (compared exactly) is returned unchanged.
std::string normalizeChineseLanguageCode(std::string_view code);

// The target language the image commands report: the request's target unless blank or "auto", else its
// first language unless blank, else "zh-Hans"; Chinese codes normalised.
std::string imageTargetLanguage(const BackendRequest& request);

// True for text that looks like a key, a token or a single short product code.
bool shouldSkipImageText(std::string_view text);

// True when the trimmed text has at least two characters and two letters, is not key-like, is not a
// whole address (web or e-mail), has no more than twice as many digits as letters, and is routed to
// a language other than its own. Runs language detection when the request's source is "auto".
bool isEligibleImageText(std::string_view text, const BackendRequest& request);

// True when the text looks like an engine's failure message rather than a translation.
bool isFailureTranslationText(std::string_view text);

// The translation to put back for `source`: the response's text, then each available engine result's
// text, trimmed, the first that is not empty, not the source and not a failure message. Empty when
// there is none, or when the response lists engine results and none of them is available.
std::string pickSegmentTranslation(const TranslationResponse& response, std::string_view source);

// True when the trimmed candidate is not empty and differs from the trimmed source.
bool isUsableTranslation(std::string_view candidate, std::string_view source);

// Judges whether a recognised text is worth translating for a request; isEligibleImageText is the one.
using ImageTextJudge = bool (*)(std::string_view text, const BackendRequest& request);

// The self-test of "verify_image_language_eligibility": fixed samples in many languages must stay
// eligible and fixed non-texts must stay excluded under `judge`. The first failing check throws
// BackendError::unsupportedCommand with its message, so the error line reads "Unsupported backend
// command: " followed by the message (for example "Image exclusion regressed: " and the sample).
void verifyImageLanguageEligibility(ImageTextJudge judge = isEligibleImageText);

} // namespace norvale
