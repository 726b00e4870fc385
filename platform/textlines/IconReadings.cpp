#include "platform/textlines/IconReadings.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"

#include <vector>

namespace norvale {

bool readsLikeAnIcon(const std::string& character) {
    const std::vector<char32_t> scalars = unicodeScalars(character);
    if (scalars.size() != 1)
        return false;
    const char32_t c = scalars.front();
    return isHanCharacter(c) || c == U'\u00A9' || c == U'\u00AE' || c == U'@' || (c >= 0x2190 && c <= 0x2BFF);
}

bool readsLikeACloseButton(const std::string& text) {
    return text == "x" || text == "X" || text == "\u00D7" || text == "\u2715";
}

} // namespace norvale
