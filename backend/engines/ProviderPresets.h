// Display names and model presets of the providers a user configured.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/prompting/ModelPreset.h"

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// The public v1 base addresses of the configurable services, used when a configuration gives none.
inline constexpr const char* openAIDefaultBaseURL = "https://api.openai.com/v1";
inline constexpr const char* openRouterDefaultBaseURL = "https://openrouter.ai/api/v1";
inline constexpr const char* claudeDefaultBaseURL = "https://api.anthropic.com/v1";

// The engine name shown for a configured provider: its displayName, else its name unless that is the
// generic placeholder "翻译服务", else (not for "deepl") its customModel, else `defaultName`; each trimmed.
std::string providerDisplayName(const BackendProviderConfig& config, std::string_view defaultName);

// The preset of an OpenAI-compatible, Anthropic-style or OpenRouter configuration: temperature and
// time-out from the configuration's number texts (else 0.08 and 45 s), thinking on with a budget of
// 2048 tokens only when reasoning is switched on, the trimmed system instruction when not empty.
ModelPreset modelPresetFromConfig(const BackendProviderConfig& config, std::string_view defaultName,
                                  std::string_view defaultModel);

// A configuration's number text, trimmed, when the whole of it is a finite decimal number ("0.3", "60",
// "-1", "1e2"); nullopt for anything else (trailing characters, a decimal comma, empty, inf, nan).
std::optional<double> parseDecimalNumber(const std::optional<std::string>& text);

} // namespace norvale
