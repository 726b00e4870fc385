#include "platform/textrecognition/LineReadingRewrite.h"

#include <utility>
#include <vector>

namespace norvale {

void rewriteReading(LineReading& reading, const std::function<std::string(std::string_view)>& rewrite) {
    const std::string_view text = reading.text;
    std::string written;
    std::vector<RecognizedCharacterBox> characters;
    std::size_t copied = 0;
    for (const RecognizedCharacterBox& character : reading.characters) {
        if (character.begin < copied || character.end < character.begin || character.end > text.size())
            return;
        written += rewrite(text.substr(copied, character.begin - copied));
        RecognizedCharacterBox replaced = character;
        replaced.begin = written.size();
        written += rewrite(text.substr(character.begin, character.end - character.begin));
        replaced.end = written.size();
        characters.push_back(replaced);
        copied = character.end;
    }
    written += rewrite(text.substr(copied));
    reading.text = std::move(written);
    reading.characters = std::move(characters);
}

} // namespace norvale
