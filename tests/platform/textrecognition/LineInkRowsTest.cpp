// A found line's box brought to the rows of its own ink: margins, the edge of a bar, marks kept.
#include "platform/textrecognition/LineInkRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvale {
namespace {

// A dark block [left, right) × [top, bottom) on a white page.
struct Block {
    int left, top, right, bottom;
};

PixelImage pageOf(const std::vector<Block>& blocks) {
    PixelImage page = PixelImage::blank(200, 60, PixelImage::Format::grey8);
    std::fill(page.bytes.begin(), page.bytes.end(), std::uint8_t(255));
    for (const Block& block : blocks)
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
                page.row(y)[x] = 30;
    return page;
}

// Letters: strokes 2 px wide every 5 px over [20, 180) × [top, bottom).
std::vector<Block> letters(int top, int bottom) {
    std::vector<Block> strokes;
    for (int x = 20; x < 180; x += 5)
        strokes.push_back({x, top, x + 2, bottom});
    return strokes;
}

struct RowsCase {
    const char* what;
    std::vector<Block> extra; // besides letters on rows [24, 37)
    int top, bottom;          // the rows expected
};

TEST(LineInkRows, BringsTheBoxToItsOwnInkAndLeavesABarsEdgeOut) {
    const RowsCase cases[] = {
        {"letters alone: the detector's margin goes", {}, 24, 37},
        {"a bar's edge across the box, a blank row above the letters", {{10, 18, 190, 20}}, 24, 37},
        {"a rule below the letters", {{10, 40, 190, 41}}, 24, 37},
        {"the dots of i and j above the letters stay", {{30, 21, 32, 23}, {60, 21, 62, 23}}, 21, 37},
        {"an underline as long as the text but thick as letters stays", {{20, 40, 180, 45}}, 24, 45},
    };
    for (const RowsCase& c : cases) {
        std::vector<Block> blocks = letters(24, 37);
        blocks.insert(blocks.end(), c.extra.begin(), c.extra.end());
        Rect box = inkTightRows(pageOf(blocks), {10, 16, 180, 32});
        EXPECT_EQ(box.minY(), c.top) << c.what;
        EXPECT_EQ(box.maxY(), std::min(48, c.bottom)) << c.what;
        EXPECT_EQ(box.minX(), 10) << c.what;
        EXPECT_EQ(box.width, 180) << c.what;
    }
}

TEST(LineInkRows, KeepsTheBoxWhenNothingButARuleOrNoInkIsInIt) {
    const Rect box{10, 16, 180, 32};
    EXPECT_EQ(inkTightRows(pageOf({}), box), box);
    // A lone bar (a dash read as text, a "一") is the line itself.
    Rect bar = inkTightRows(pageOf({{20, 30, 180, 32}}), box);
    EXPECT_EQ(bar.minY(), 30);
    EXPECT_EQ(bar.maxY(), 32);
}

// A box found a little too low or too high grows through the strokes its edge cuts, to where they end.
TEST(LineInkRows, GrowsTheBoxThroughTheStrokesItCuts) {
    const RowsCase cases[] = {
        {"letters inside the box", {}, 20, 40},
        {"a roof cut by the top, ending two rows above it", {{40, 18, 50, 20}}, 18, 40},
        {"descenders cut by the bottom", {{60, 37, 62, 42}}, 20, 42},
        {"ink above that no stroke leads to", {{100, 16, 110, 19}}, 20, 40},
        {"a bar's edge right above the letters", {{10, 18, 190, 20}}, 20, 40},
        {"the line above touching this one, no blank row within reach", {{40, 8, 42, 20}}, 20, 40},
    };
    for (const RowsCase& c : cases) {
        std::vector<Block> blocks = letters(20, 38);
        blocks.insert(blocks.end(), c.extra.begin(), c.extra.end());
        const Rect box = withTheStrokesItCuts(pageOf(blocks), {10, 20, 180, 20});
        EXPECT_EQ(box.minY(), c.top) << c.what;
        EXPECT_EQ(box.maxY(), c.bottom) << c.what;
        EXPECT_EQ(box.minX(), 10) << c.what;
        EXPECT_EQ(box.width, 180) << c.what;
    }
}

// Letters over columns [left, right) of rows [top, bottom).
std::vector<Block> lettersOver(int left, int right, int top, int bottom) {
    std::vector<Block> strokes;
    for (int x = left; x < right; x += 5)
        strokes.push_back({x, top, x + 2, bottom});
    return strokes;
}

std::vector<Block> joined(std::vector<std::vector<Block>> parts) {
    std::vector<Block> all;
    for (const std::vector<Block>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LineInkRows, CutsABoxAtTheBlankRowsBetweenLinesSetCloseTogether) {
    // Three terminal lines of 9 rows, 4 blank rows apart, and a window's edge far below the last.
    const PixelImage page = pageOf(joined(
        {lettersOver(10, 190, 2, 11), lettersOver(10, 90, 15, 24), lettersOver(10, 150, 28, 37), {{0, 55, 200, 57}}}));
    std::vector<double> cuts;
    for (const Rect& line : linesOneAboveAnother(page, Rect{0, 0, 200, 60}))
        cuts.push_back(line.minY()), cuts.push_back(line.maxY());
    EXPECT_EQ(cuts, (std::vector<double>{2, 13, 13, 26, 26, 37}));
}

TEST(LineInkRows, CutsTheLinesOfAListingThatBeginAndEndTogether) {
    // Two lines of 9 rows over the same columns, 4 blank rows apart: a directory listing's.
    const PixelImage page = pageOf(joined({lettersOver(10, 190, 10, 19), lettersOver(10, 190, 23, 32)}));
    EXPECT_EQ(linesOneAboveAnother(page, Rect{0, 0, 200, 60}).size(), 2u);
}

TEST(LineInkRows, KeepsTheUpperAndLowerPartsOfCharactersAndMarksInOneBox) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"one line", lettersOver(10, 190, 20, 33)},
        {"the parts of CJK characters, one above the other across the same columns",
         joined({lettersOver(10, 100, 10, 20), lettersOver(10, 100, 22, 33)})},
        {"accents above the letters", joined({lettersOver(10, 190, 20, 33), lettersOver(30, 60, 15, 18)})},
        {"the strokes of a large character, far apart",
         joined({lettersOver(10, 190, 5, 10), lettersOver(10, 150, 40, 45)})},
        {"an icon's two parts", joined({lettersOver(10, 30, 10, 20), lettersOver(20, 40, 22, 32)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOneAboveAnother(pageOf(c.blocks), Rect{0, 0, 200, 60}).size(), 1u) << c.what;
}

} // namespace
} // namespace norvale
