/*
 * Splits each string into one PlacedCharacter per Unicode scalar, passes the list through
 * withLettersForZerosInWords and compares the joined text with the expected string.
 */
#include "platform/textlines/ZerosInWords.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(ZerosInWords, ReadsZerosInWordsOfLettersAsLetters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zoe visits 0slo, Vienna", "Zoe visits oslo, Vienna"}, // the case is its height's to decide
        {"Sort: 0ldest first", "Sort: oldest first"},
        {"G00D", "GooD"},
        // Numbers and what may be one stay as read.
        {"100 files", "100 files"},
        {"v2.0 x0", "v2.0 x0"},
        {"0xff 0b1 c0ffee", "0xff 0b1 c0ffee"},
        {"Windows10", "Windows10"},
        {"00 Ss", "00 Ss"},
    };
    for (const auto& [read, expected] : cases) {
        std::vector<PlacedCharacter> characters;
        for (char32_t scalar : unicodeScalars(read)) {
            std::string character;
            appendUTF8(character, scalar);
            // Only the text is given, so the results rest on the characters and their order, not
            // on where they stand.
            characters.push_back({character});
        }
        std::string text;
        // Joining the returned characters also shows that none was lost, added or moved.
        for (const PlacedCharacter& c : withLettersForZerosInWords(characters))
            text += c.text;
        EXPECT_EQ(text, expected) << read;
    }
}

} // namespace
} // namespace norvale
