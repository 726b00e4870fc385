/*
 * Passes a reading's text through a callback piece by piece and sets each box's byte range anew
 * from the length written so far. Text and boxes are built aside and moved in together at the end,
 * so an early return leaves the reading as it was.
 */
#include "platform/textrecognition/LineReadingRewrite.h"

#include "common/text/TextUtilities.h"

#include <utility>
#include <vector>

namespace norvale {

void rewriteReading(LineReading& reading, const std::function<std::string(std::string_view)>& rewrite) {
    const std::string_view text = reading.text;
    std::string written;
    std::vector<RecognizedCharacterBox> characters;
    std::size_t copied = 0;
    for (const RecognizedCharacterBox& character : reading.characters) {
        // The ranges must ascend without overlap and end within the text; `rewrite` may already
        // have been called for earlier pieces by then.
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
    // `text` looks into reading.text, so this has to come after the last piece is read.
    reading.text = std::move(written);
    reading.characters = std::move(characters);
}

void rewriteScalars(LineReading& reading,
                    const std::function<void(std::string& out, char32_t scalar, std::size_t index)>& write) {
    // Counts on across the pieces, which come in text order, so the index is that of the whole
    // text.
    std::size_t next = 0;
    rewriteReading(reading, [&](std::string_view piece) {
        std::string text;
        for (char32_t scalar : unicodeScalars(piece))
            write(text, scalar, next++);
        return text;
    });
}

} // namespace norvale
