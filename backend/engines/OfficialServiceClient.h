// The official translation service: its endpoints and the payload handlers of its two streams. The
// streamed calls themselves are members of SiliconFlowTranslationRuntime.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <optional>
#include <string>

namespace norvale {

// NORVALE_OFFICIAL_TRANSLATION_API_URL when set, else NORVALE_TRANSLATION_API_URL when set, else the
// built-in service base + "/api/translate". A set variable is used trimmed even when it gives no
// address (then there is none: the next source is not tried). Read afresh on every call.
std::optional<std::string> officialTranslationURL();

// NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL when set, else the service base + "/api/translate/google".
std::optional<std::string> officialGoogleTranslationURL();

// The service's chat endpoint, derived from officialTranslationURL's path.
std::optional<std::string> officialChatCompletionsURL();

// One payload of the translation stream: "delta" pieces go to `answer` and `onDelta`, "done" sets
// `finalText`, "error" throws officialError. A payload that is not an event throws JsonDecodingError.
void handleOfficialStreamLine(const std::string& payload, std::string& answer, const TextPieceCallback& onDelta,
                              std::string& finalText);

// One payload of the chat stream: an error payload throws officialError; otherwise the first choice's
// content piece goes to `answer` and `onDelta`.
void handleOfficialChatStreamLine(const std::string& payload, std::string& answer, const TextPieceCallback& onDelta);

// A dictionary lookup through the official service's chat; never throws: a failure becomes an
// unavailable "official-deepseek-v4" result carrying the error's description.
TranslationEngineResponse lookUpDictionaryWithOfficialDeepSeek(const std::string& term, const BackendRequest& request,
                                                               const SiliconFlowTranslationRuntime& runtime = {});

} // namespace norvale
