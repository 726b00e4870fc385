// When a translate command looks a single word up in the learner dictionary instead of translating it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// Modes whose text was read from an image or the screen ("imageScreenshot", "screenshot", "image", "ocr",
// "realtime", "window", compared lower-cased): a single word there is a label to translate.
bool isImageTranslationMode(std::string_view mode);

// The term to look up for `text` in `mode`: none in image modes, else DictionaryMode::candidateTerm.
// The caller also leaves polish and structured segments out.
std::optional<std::string> dictionaryTermForMode(std::string_view text, std::string_view mode);

} // namespace norvale
