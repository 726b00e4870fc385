// Han character test.
#include "common/text/HanCharacters.h"

#include "common/text/TextUtilities.h"

namespace norvale {

// Tests scalars against three fixed ranges; the text version decodes the UTF-8 and stops at the
// first hit, so empty text gives false.
bool isHanCharacter(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool containsHanCharacter(std::string_view text) {
    for (char32_t c : unicodeScalars(text)) {
        if (isHanCharacter(c))
            return true;
    }
    return false;
}

} // namespace norvale
