// The image window's two toolbar choices, target language and engine: their options, labels and the
// choice each starts with, all taken from the request that opened the window.
#pragma once

#include "backend/BackendRequest.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// One entry of a toolbar pop-up: the id the window stores and uses (a language code or an engine id)
// and the text shown for it.
struct ImageToolbarOption {
    std::string id;
    std::string label;

    bool operator==(const ImageToolbarOption&) const = default;
};

// The code trimmed, with the Chinese spellings "zh", "zh-Hans", "zh-CHS" → "zh-Hans" and "zh-Hant",
// "zh-CHT" → "zh-Hant"; absent gives "". Comparisons are exact (case-sensitive).
std::string normalizedOptionLanguage(const std::optional<std::string>& code);

// Appends the normalised code unless it is empty, "auto" or already listed.
void appendLanguageOption(const std::optional<std::string>& code, std::vector<std::string>& codes);

// The Chinese display name of a language code; the code itself for codes without one.
std::string targetLanguageLabel(std::string_view code);

// The request's target, first, second and common languages, normalised, in that order and without
// repeats; "zh-Hans" and "en" when none is given. Never empty.
std::vector<ImageToolbarOption> makeTargetLanguageOptions(const BackendRequest& request);

// The label of a configured provider: its own name unless blank or the generic "翻译服务", else its
// custom model (never for DeepL), else the provider kind's default name.
std::string providerEngineLabel(const BackendProviderConfig& provider);

// The label of an engine id: the first provider configuration with that id decides; otherwise the
// built-in engines and model presets (by preset id or model name); otherwise the id itself.
std::string engineOptionLabel(std::string_view engineId, const BackendRequest& request);

// The request's engine ids, trimmed, without blanks and repeats; "official-google" when none is left.
// Never empty.
std::vector<ImageToolbarOption> makeEngineOptions(const BackendRequest& request);

// The request's normalised target language when it is one of the options, else the first option's id.
std::string defaultTargetLanguage(const BackendRequest& request, const std::vector<ImageToolbarOption>& options);

// The request's first engine id, trimmed, when it is one of the options, else the first option's id.
std::string defaultEngineID(const BackendRequest& request, const std::vector<ImageToolbarOption>& options);

} // namespace norvale
