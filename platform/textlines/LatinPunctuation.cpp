#include "platform/textlines/LatinPunctuation.h"

namespace norvale {

std::vector<PlacedCharacter> withLatinPunctuation(std::vector<PlacedCharacter> characters) {
    for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
        const std::string &before = characters[i - 1].text, &after = characters[i + 1].text;
        if (before == " " || isCjkCharacter(before) || isCjkCharacter(after))
            continue;
        for (const auto& [ascii, wide] : fullWidthPunctuation)
            if (characters[i].text == wide)
                characters[i].text = ascii;
    }
    return characters;
}

} // namespace norvale
