// The dictionary-or-translate decision of the translate commands.
#include "backend/prompting/DictionaryLookupDecision.h"

#include "backend/prompting/DictionaryMode.h"
#include "common/text/TextUtilities.h"

namespace norvale {

// Only the mode is lower-cased, so the names in the list must stay in lower case. The whole name
// has to match; "imagescreenshot2" is not an image mode.
bool isImageTranslationMode(std::string_view mode) {
    std::string lowered = lowercased(mode);
    for (std::string_view imageMode : {"imagescreenshot", "screenshot", "image", "ocr", "realtime", "window"})
        if (lowered == imageMode)
            return true;
    return false;
}

// The mode is tested first, so in image modes the text is not examined at all.
std::optional<std::string> dictionaryTermForMode(std::string_view text, std::string_view mode) {
    if (isImageTranslationMode(mode))
        return std::nullopt;
    return DictionaryMode::candidateTerm(text);
}

} // namespace norvale
