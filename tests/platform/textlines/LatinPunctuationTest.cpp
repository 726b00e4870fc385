#include "platform/textlines/LatinPunctuation.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

std::vector<PlacedCharacter> charactersOf(const std::string& text) {
    std::vector<PlacedCharacter> characters;
    double left = 0;
    for (char32_t scalar : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, scalar);
        characters.push_back({character, left, left + 10, 0.9f});
        left += 10;
    }
    return characters;
}

TEST(LatinPunctuation, GivesMarksBetweenLatinCharactersTheirAsciiForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"drops，the program", "drops,the program"},
        {"Note：see below", "Note:see below"},
        {"Ready？ yes", "Ready? yes"},
        {"我用Linux，很好", "我用Linux，很好"}, // a Latin word in Chinese text
        {"你好，世界", "你好，世界"},
        {"again，", "again，"}, // at the end nothing tells
    };
    for (const auto& [read, expected] : cases) {
        std::string text;
        for (const PlacedCharacter& c : withLatinPunctuation(charactersOf(read)))
            text += c.text;
        EXPECT_EQ(text, expected) << read;
    }
}

} // namespace
} // namespace norvale
