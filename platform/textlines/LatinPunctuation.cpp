#include "platform/textlines/LatinPunctuation.h"

#include <utility>

namespace norvale {

std::vector<PlacedCharacter> withLatinPunctuation(std::vector<PlacedCharacter> characters) {
    static const std::pair<const char*, const char*> forms[] = {
        {"，", ","}, {"；", ";"}, {"：", ":"}, {"！", "!"}, {"？", "?"}};
    for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
        const std::string &before = characters[i - 1].text, &after = characters[i + 1].text;
        if (before == " " || isCjkCharacter(before) || isCjkCharacter(after))
            continue;
        for (const auto& [wide, ascii] : forms)
            if (characters[i].text == wide)
                characters[i].text = ascii;
    }
    return characters;
}

} // namespace norvale
