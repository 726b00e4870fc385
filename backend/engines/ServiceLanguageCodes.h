// The language codes DeepL and Youdao expect for this system's codes.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// DeepL's target code ("ZH-HANS", "EN-US", "PT-BR", "JA"...), or `fallback` for codes DeepL lacks.
// Codes are compared exactly.
std::string deepLLanguageCode(std::string_view code, std::string_view fallback);

// Youdao's code ("zh-CHS", "zh-CHT", "en"...), or `fallback`; "auto" stays "auto" only when the fallback
// is "auto" itself.
std::string youdaoLanguageCode(std::string_view code, std::string_view fallback);

} // namespace norvale
