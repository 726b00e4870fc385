// Rows of dots told as ellipses, apart from full stops and other marks, and put in for what was read.
#include "platform/textlines/EllipsisDots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvale {
namespace {

// Right and bottom are exclusive, so {30, 21, 32, 23} inks columns 30 and 31 in rows 21 and 22.
// Blocks are drawn without clipping and must stay inside the 120 × 44 image.
struct Block {
    int left, top, right, bottom; // [left, right) × [top, bottom)
};

// A glyph 16 pixels high from x = 10 to 26 (rows 14 to 29), then the blocks.
InkProfile profileOf(const std::vector<Block>& blocks) {
    PixelImage line = PixelImage::blank(120, 44, PixelImage::Format::grey8);
    std::fill(line.bytes.begin(), line.bytes.end(), std::uint8_t(255));
    // The glyph gives the line a text height to judge the dots by. Its rows 14 to 29 have their
    // middle at 21.5, which is where dots with top 21 lie; dots with top 28 end on its last row,
    // the baseline.
    std::vector<Block> all = {{10, 14, 26, 30}};
    all.insert(all.end(), blocks.begin(), blocks.end());
    for (const Block& block : all)
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
                line.row(y)[x] = 30;
    return inkProfileOfDarkOnLight(line);
}

// `count` dots 2 pixels square, `pitch` apart from x = 30, at rows [top, top + 2).
std::vector<Block> dots(int count, int top, int pitch = 5) {
    // With the default pitch, six dots start at columns 30, 35, 40, 45, 50 and 55, so their ink
    // ends before column 57.
    std::vector<Block> blocks;
    for (int k = 0; k < count; ++k)
        blocks.push_back({30 + k * pitch, top, 32 + k * pitch, top + 2});
    return blocks;
}

std::vector<Block> plus(std::vector<Block> blocks, const Block& more) {
    // The list was taken by value, so adding to it leaves the caller's blocks alone.
    blocks.push_back(more);
    return blocks;
}

TEST(EllipsisDots, FindsRowsOfThreeDotsAtTheMiddleOfTheText) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        std::size_t marks; // 0: no ellipsis
    };
    // Three dots make one mark and six make two, while five are no whole number of ellipses and
    // give none. The thin letter stands at column 33, between the first two dots, and breaks up a
    // row that would otherwise count.
    const std::vector<Case> cases = {
        {"one ellipsis", dots(3, 21), 1},
        {"two ellipses", dots(6, 21), 2},
        {"full stops on the baseline", dots(3, 28), 0},
        {"dots at the start of the line", {{1, 21, 3, 23}, {4, 21, 6, 23}, {7, 21, 9, 23}}, 1},
        {"five dots", dots(5, 21), 0},
        {"dots far apart", dots(3, 21, 12), 0},
        {"a thin letter among the dots", plus(dots(3, 21, 6), {33, 14, 34, 30}), 0},
        {"marks larger than dots", {{30, 19, 36, 25}, {38, 19, 44, 25}, {46, 19, 52, 25}}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<EllipsisDots> found = ellipsesInInk(profileOf(c.blocks));
        // Six dots still give one entry: a row is found as a whole and carries its number of
        // marks.
        ASSERT_EQ(found.size(), c.marks > 0 ? 1u : 0u) << c.what;
        if (c.marks > 0) {
            EXPECT_EQ(found[0].marks, c.marks) << c.what;
        }
    }
}

std::string textOf(const std::vector<PlacedCharacter>& placed) {
    std::string text;
    for (const PlacedCharacter& c : placed)
        text += c.text;
    return text;
}

TEST(EllipsisDots, PutsEllipsesInForTheDashesOrNothingReadOverTheDots) {
    struct Case {
        const char* what;
        std::vector<PlacedCharacter> placed;
        const char* text;
    };
    // Covers the same columns, 10 to 26, as the glyph drawn in the profile.
    const PlacedCharacter han{"\u6A5F", 10, 26, 0, 18};
    // Every case is set against the same six dots, in columns 30 to 56, so each expects two
    // ellipsis characters. Whatever was read over the dots gives way to them, but the Han
    // character stays even when its box lies there. The space from 56 to 60 also stays, although
    // it shares a column with the last dot.
    const std::vector<Case> cases = {
        {"nothing read", {han}, "\u6A5F\u2026\u2026"},
        {"a dash and a dot read", {han, {"\u4E00", 27, 42, 0, 36}, {"\u00B7", 44, 56, 0, 50}}, "\u6A5F\u2026\u2026"},
        {"full stops read, one a pitch past the dots",
         {han, {".", 28, 32, 0, 31}, {".", 50, 58, 0, 58}},
         "\u6A5F\u2026\u2026"},
        {"a digit read over the dots", {han, {"2", 30, 40, 0, 36}}, "\u6A5F\u2026\u2026"},
        {"the Han character's box stretched over the dots", {{"\u6A5F", 10, 58, 0, 0}}, "\u6A5F\u2026\u2026"},
        {"the Han character's box drawn over the dots", {{"\u6A5F", 30, 33, 0, 31}}, "\u6A5F\u2026\u2026"},
        {"the text after them", {han, {"\u8ACB", 60, 76, 0, 68}}, "\u6A5F\u2026\u2026\u8ACB"},
        {"a word after them",
         {han, {" ", 56, 60, 0, 0}, {"O", 62, 70, 0, 66}, {"K", 70, 78, 0, 74}},
         "\u6A5F\u2026\u2026 OK"},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> origins;
        const std::vector<PlacedCharacter> result = withEllipsesForDots(c.placed, profileOf(dots(6, 21)), &origins);
        EXPECT_EQ(textOf(result), c.text) << c.what;
        // There is one origin for each character of the result, ellipses included; the first must
        // lead back to input 0, the Han character.
        ASSERT_EQ(origins.size(), result.size()) << c.what;
        EXPECT_EQ(origins[0], 0u) << c.what;
        // Leaves out a Han box that itself starts at the dots, as in the case drawn from 30 to 33,
        // since it cannot end before them.
        if (result[0].left < 30) {
            EXPECT_LT(result[0].right, 30) << c.what; // a box stretched over the dots ends before them
        }
    }
}

} // namespace
} // namespace norvale
