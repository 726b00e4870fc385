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

// A line of ten-column characters on a 48-row input: letters from row 14 to the baseline at row 32,
// the last character a mark whose ink ends at `markBottom`; `tallNeighbour` puts a stroke from the
// top of the letters to below the line (a q's stem) into the mark's first columns; `underlined` draws
// a link's underline at the mark's bottom row under the last two characters.
InkProfile lineProfile(std::size_t characters, int markBottom, bool tallNeighbour, bool underlined = false) {
    InkProfile ink;
    const std::size_t columns = characters * 10;
    ink.inked.assign(columns, false);
    ink.top.assign(columns, -1);
    ink.bottom.assign(columns, -1);
    auto mark = [&](std::size_t x, int top, int bottom) {
        ink.inked[x] = true;
        ink.top[x] = top;
        ink.bottom[x] = bottom;
    };
    for (std::size_t x = 0; x + 10 < columns; ++x)
        if (x % 10 >= 2 && x % 10 <= 7)
            mark(x, 14, 32);
    const std::size_t first = columns - 10;
    mark(first + 4, 29, markBottom);
    mark(first + 5, 29, markBottom);
    if (tallNeighbour)
        mark(first, 14, 38);
    for (std::size_t x = first - 10; underlined && x < columns; ++x)
        mark(x, ink.inked[x] ? ink.top[x] : markBottom, markBottom);
    ink.inkHeight = 24;
    return ink;
}

TEST(LatinPunctuation, ReadsAFullStopWhoseMarkReachesBelowTheLineAsAComma) {
    struct Case {
        std::string read;
        int markBottom;
        bool tallNeighbour;
        std::string expected;
        bool underlined = false;
    };
    const Case cases[] = {
        {"cloudy.", 36, false, "cloudy,"},       {"cloudy.", 32, false, "cloudy."}, // ends on the baseline
        {"cloudy.", 33, false, "cloudy."},                                          // a row of smoothed edge below it
        {"in 0.", 36, false, "in 0."},                                              // after a digit: a decimal point
        {"a deq.", 32, true, "a deq."},          // the letter's stem reaches below, not the mark
        {"a link.", 36, false, "a link.", true}, // a link's underline runs on below the mark
    };
    for (const Case& c : cases) {
        const std::vector<PlacedCharacter> read = charactersOf(c.read);
        std::string text;
        for (const PlacedCharacter& character :
             withCommasBelowTheBaseline(read, lineProfile(read.size(), c.markBottom, c.tallNeighbour, c.underlined)))
            text += character.text;
        EXPECT_EQ(text, c.expected) << c.read << " bottom " << c.markBottom;
    }
}

} // namespace
} // namespace norvale
