// The languages the translation prompts know, how loosely written request codes map onto them, and their
// English names as prompts write them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// The 30 known codes, in their fixed order: the two Chinese scripts, then 28 two-letter codes.
inline constexpr std::array<std::string_view, 30> knownLanguageCodes = {
    "zh-Hans", "zh-Hant", "en", "ja", "ko", "fr", "de", "es", "ru", "pt", "it", "nl", "pl", "tr", "ar",
    "hi",      "vi",      "th", "id", "ms", "uk", "he", "sv", "no", "da", "fi", "el", "cs", "hu", "ro"};

// Markers that travel in the same fields as codes.
inline constexpr std::string_view autoLanguageMarker = "auto";
inline constexpr std::string_view unknownLanguageMarker = "unknown";

bool isKnownLanguageCode(std::string_view code);

// True for "zh-Hans" and "zh-Hant", which some decisions treat as one language.
bool isChineseLanguageCode(std::string_view code);

// Maps a request's code onto a known code: absent gives `fallback`; "auto" gives "auto" when `allowAuto`,
// else `fallback`; "zh", "zh-CHS" give "zh-Hans" and "zh-CHT" gives "zh-Hant"; anything else that is not
// exactly a known code (other letter case, region-qualified, a language name) gives `fallback`.
// Nothing is trimmed here.
std::string normalizeLanguageCode(const std::optional<std::string>& code, std::string_view fallback, bool allowAuto);

// The English name used inside prompts ("Simplified Chinese", "Japanese", ...); any other value, "auto"
// and "unknown" included, is returned unchanged.
std::string languageDisplayName(std::string_view code);

} // namespace norvale
