// The platform's statistical language recogniser: which language a text is mostly written in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// The dominant language of `text` as a lower-case language code ("en", "ja", "ko", "he", "no", "bg", ...),
// with Chinese answered as "zh-Hans" or "zh-Hant". Gives nullopt when the text holds no reliable answer
// (too little text, digits and punctuation only, or a mixture the recogniser cannot settle). The code may
// name a language outside the ones the translation prompts know; callers filter.
//
// Thread-safe and without state between calls. The first call that meets Chinese text loads ICU's script
// transliterators (about 150 ms); later calls take tens of microseconds for a short text.
// Invalid UTF-8 is read with each bad byte as U+FFFD.
std::optional<std::string> dominantLanguage(std::string_view text);

// "zh-Hant" when the Han characters of `text` include forms only Traditional Chinese writes and none
// only Simplified writes, "zh-Hans" for the reverse, else `fallback` (no such form, or both kinds).
// Thread-safe; the first call loads the transliterators, as dominantLanguage.
std::string chineseScript(std::string_view text, const std::string& fallback);

// How many Han characters of `text` are forms only Traditional Chinese writes, and how many forms only
// Simplified writes (a text of both kinds counts them apart, where chineseScript settles on neither).
struct ChineseFormCounts {
    int traditional = 0;
    int simplified = 0;
};
ChineseFormCounts chineseFormCounts(std::string_view text);

// `text` with the Chinese forms only Simplified Chinese writes changed to their Traditional forms (ICU's
// Hans-Hant transliteration); `text` as it is when the transliterator cannot be loaded. Thread-safe, as
// chineseScript.
std::string traditionalForms(std::string_view text);

// `text` with the Chinese forms only Traditional Chinese writes changed to their Simplified forms (ICU's
// Hant-Hans transliteration); `text` as it is when the transliterator cannot be loaded. Thread-safe, as
// chineseScript.
std::string simplifiedForms(std::string_view text);

} // namespace norvale
