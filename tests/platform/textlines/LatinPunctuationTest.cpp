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

// A line of ten-column characters (ASCII) on a 48-row input: letters from row 14 to the baseline at
// row 32, spaces blank, the full stop a mark whose ink ends at `markBottom`; `tallNeighbour` puts a
// stroke from the top of the letters to below the line (a q's stem) into the mark's first columns;
// `underlined` draws a link's underline at the mark's bottom row under the mark and the letter before.
InkProfile lineProfile(const std::string& text, int markBottom, bool tallNeighbour, bool underlined = false) {
    InkProfile ink;
    const std::size_t columns = text.size() * 10;
    ink.inked.assign(columns, false);
    ink.top.assign(columns, -1);
    ink.bottom.assign(columns, -1);
    auto mark = [&](std::size_t x, int top, int bottom) {
        ink.inked[x] = true;
        ink.top[x] = top;
        ink.bottom[x] = bottom;
    };
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::size_t first = k * 10;
        if (text[k] == '.') {
            mark(first + 4, 29, markBottom);
            mark(first + 5, 29, markBottom);
            if (tallNeighbour)
                mark(first, 14, 38);
            for (std::size_t x = first - 10; underlined && x < first + 10; ++x)
                mark(x, ink.inked[x] ? ink.top[x] : markBottom, markBottom);
        } else if (text[k] != ' ') {
            for (std::size_t x = first + 2; x <= first + 7; ++x)
                if (!ink.inked[x])
                    mark(x, 14, 32);
        }
    }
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
        {"cloudy.", 36, false, "cloudy,"},
        {"cloudy.", 32, false, "cloudy."},       // ends on the baseline
        {"cloudy.", 33, false, "cloudy."},       // a row of smoothed edge below it
        {"in 0.", 36, false, "in 0."},           // after a digit: a decimal point
        {"a deq.", 32, true, "a deq."},          // the letter's stem reaches below, not the mark
        {"a link.", 36, false, "a link.", true}, // a link's underline runs on below the mark
        // Two rows below the line: a comma before a small letter, a full stop where one is likelier.
        {"cloudy. with", 34, false, "cloudy, with"},
        {"cloudy.", 34, false, "cloudy."},
        {"cloudy. When", 34, false, "cloudy. When"},
    };
    for (const Case& c : cases) {
        const std::vector<PlacedCharacter> read = charactersOf(c.read);
        std::string text;
        for (const PlacedCharacter& character :
             withCommasBelowTheBaseline(read, lineProfile(c.read, c.markBottom, c.tallNeighbour, c.underlined)))
            text += character.text;
        EXPECT_EQ(text, c.expected) << c.read << " bottom " << c.markBottom;
    }
}

} // namespace
} // namespace norvale
