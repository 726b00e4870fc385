// The shapes of one engine's result: translation, failure and refusal. The title always equals the name.
#pragma once

#include "backend/BackendReplies.h"

#include <optional>
#include <string>

namespace norvale {

// Available, "已完成", the text as both texts, with the model's reasoning when it gave any.
TranslationEngineResponse translationResult(const std::string& id, const std::string& name, std::string text,
                                            std::optional<std::string> reasoning = std::nullopt);

// Not available; the error's description as text, translated text and status.
TranslationEngineResponse failureResult(const std::string& id, const std::string& name, const std::string& description);

// Not available; the message as text and status, an empty translated text.
TranslationEngineResponse refusalResult(const std::string& id, const std::string& name, const std::string& message);

} // namespace norvale
