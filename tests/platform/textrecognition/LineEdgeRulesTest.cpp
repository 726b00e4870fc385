// Borders at a line's ends and dotted rows painted out of the line image; glyphs that merely look like
// strokes kept.
#include "platform/textrecognition/LineEdgeRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvale {
namespace {

// A dark block [left, right) × [top, bottom) of a line image.
struct Block {
    int left, top, right, bottom;
};

constexpr int width = 120, height = 40;

PixelImage lineOf(const std::vector<Block>& blocks) {
    PixelImage line = PixelImage::blank(width, height, PixelImage::Format::grey8);
    std::fill(line.bytes.begin(), line.bytes.end(), std::uint8_t(255));
    for (const Block& block : blocks)
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
                line.row(y)[x] = 20;
    return line;
}

bool isDark(const PixelImage& line, const Block& block) {
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
            if (line.row(y)[x] >= 128)
                return false;
    return true;
}

bool isWhite(const PixelImage& line, const Block& block) {
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
            if (line.row(y)[x] != 255)
                return false;
    return true;
}

// Four letters 11 pixels high, from x = 30 to 77.
const std::vector<Block> letters = {{30, 15, 38, 26}, {42, 15, 50, 26}, {54, 15, 62, 26}, {66, 15, 74, 29}};

struct RuleCase {
    const char* what;
    std::vector<Block> extra; // besides the letters
    std::vector<Block> removed;
    std::vector<Block> kept;
};

// Each case's blocks beside the letters, painted out by `paintOut`: the removed ones white, the kept
// ones and the letters dark.
void expectPaintedOut(const std::vector<RuleCase>& cases, int (*paintOut)(PixelImage&)) {
    for (const RuleCase& c : cases) {
        std::vector<Block> blocks = letters;
        blocks.insert(blocks.end(), c.extra.begin(), c.extra.end());
        PixelImage line = lineOf(blocks);
        EXPECT_EQ(paintOut(line), static_cast<int>(c.removed.size())) << c.what;
        for (const Block& block : c.removed)
            EXPECT_TRUE(isWhite(line, block)) << c.what;
        for (const Block& block : c.kept)
            EXPECT_TRUE(isDark(line, block)) << c.what;
        for (const Block& letter : letters)
            EXPECT_TRUE(isDark(line, letter)) << c.what;
    }
}

TEST(LineEdgeRules, PaintsOutTallThinStrokesAtTheEndsAndKeepsGlyphs) {
    const std::vector<RuleCase> cases = {
        {"a window border left of the text", {{20, 4, 21, 36}}, {{20, 4, 21, 36}}, {}},
        {"a pane border right of the text", {{90, 2, 92, 38}}, {{90, 2, 92, 38}}, {}},
        {"a border at each end", {{20, 4, 21, 36}, {90, 2, 92, 38}}, {{20, 4, 21, 36}, {90, 2, 92, 38}}, {}},
        {"a double border", {{14, 4, 15, 36}, {20, 4, 21, 36}}, {{14, 4, 15, 36}, {20, 4, 21, 36}}, {}},
        {"an upright letter as tall as the others", {{20, 15, 22, 26}}, {}, {{20, 15, 22, 26}}},
        {"a bar glyph a little taller than the letters", {{20, 13, 21, 31}}, {}, {{20, 13, 21, 31}}},
        {"a tall icon wider than a rule", {{10, 4, 24, 36}}, {}, {{10, 4, 24, 36}}},
        {"a border that touches the text", {{29, 4, 30, 36}}, {}, {{29, 4, 30, 36}}},
        {"a thin letter far taller than the others, on their baseline", {{80, 3, 82, 26}}, {}, {{80, 3, 82, 26}}},
        {"a tall stroke between words", {{80, 4, 81, 36}, {86, 15, 94, 26}}, {}, {{80, 4, 81, 36}}},
        // An entry's focus ring round its corner beside its label, with the caret inside: the field
        // goes, a solid picture of that shape stays.
        {"a field's corner right of the text",
         {{88, 6, 90, 36}, {88, 34, 110, 36}, {96, 12, 97, 30}},
         {{88, 6, 110, 36}},
         {}},
        {"a dark theme's field corner, broken at its rounding",
         {{88, 6, 89, 37}, {94, 10, 95, 30}, {92, 38, 101, 39}},
         {{88, 6, 89, 37}, {92, 10, 101, 39}},
         {}},
        {"a field's corner left of the text", {{22, 2, 24, 32}, {4, 2, 24, 4}}, {{4, 2, 24, 32}}, {}},
        {"a solid picture with a foot", {{88, 6, 110, 36}}, {}, {{88, 6, 110, 36}}},
    };
    expectPaintedOut(cases, whitenEdgeRules);
}

TEST(LineEdgeRules, LeavesAStrokeWithNothingBesideIt) {
    PixelImage line = lineOf({{20, 4, 21, 36}});
    EXPECT_EQ(whitenEdgeRules(line), 0);
    EXPECT_TRUE(isDark(line, {20, 4, 21, 36}));
}

// "지도" small: the upright of "지" is half again as tall as its consonant, and the bar at the foot of
// "도" runs below the consonant's rows right beside them, as a field's corner would; no ink is a border.
TEST(LineEdgeRules, KeepsAHangulWordWhoseUprightAndFootBarLookLikeAFieldsCorner) {
    const std::vector<Block> word = {{31, 17, 38, 18}, {33, 18, 36, 26}, {40, 15, 41, 29}, {44, 16, 54, 17},
                                     {44, 16, 45, 22}, {44, 21, 54, 22}, {48, 22, 50, 25}, {43, 25, 55, 27}};
    PixelImage line = lineOf(word);
    EXPECT_EQ(whitenEdgeRules(line), 0);
    for (const Block& block : word)
        EXPECT_TRUE(isDark(line, block));
}

// The focus rectangle round a selected row, dotted above and below the text: the dots go, the letters
// and whatever else is no dotted band stay.
TEST(LineEdgeRules, PaintsOutDottedRowsAboveAndBelowTheText) {
    struct DotsCase {
        const char* what;
        std::vector<int> rows; // rows of dots, one pixel in `pitch` dark from x = 4 to 116
        int pitch;
        std::uint8_t level;
        int removed;
    };
    const DotsCase cases[] = {
        {"a dotted rectangle's top and bottom", {8, 33}, 2, 20, 2},
        {"faint dots scaled up, two in three pixels", {8, 9, 33}, 3, 200, 2},
        {"dots four pixels apart", {8}, 5, 20, 0},
        {"dots along the letters' rows", {20}, 2, 20, 0},
    };
    for (const DotsCase& c : cases) {
        PixelImage line = lineOf(letters);
        for (int y : c.rows)
            for (int x = 4; x < 116; ++x)
                if (x % c.pitch != 0)
                    line.row(y)[x] = c.level;
        EXPECT_EQ(whitenDottedRows(line), c.removed) << c.what;
        for (const Block& letter : letters)
            EXPECT_TRUE(isDark(line, letter)) << c.what;
        for (int y : c.rows) {
            if (c.removed > 0) {
                EXPECT_TRUE(isWhite(line, {0, y, width, y + 1})) << c.what << ": row " << y;
            }
        }
    }
}

// The top of a highlighted menu item below a menubar's line, or a bar's edge above a line: solid blocks
// set apart from the letters go; an underscore's stroke and the letters stay.
TEST(LineEdgeRules, PaintsOutSolidBlocksAboveAndBelowTheText) {
    const std::vector<RuleCase> cases = {
        {"a highlight's top below the first word", {{26, 32, 60, 35}}, {{26, 32, 60, 35}}, {}},
        {"a bar's edge above the line", {{0, 4, 120, 8}}, {{0, 4, 120, 8}}, {}},
        {"an underscore's stroke", {{80, 32, 90, 33}}, {}, {{80, 32, 90, 33}}},
        {"a narrow mark below a letter", {{30, 32, 34, 36}}, {}, {{30, 32, 34, 36}}},
        {"a hollow frame below the text",
         {{20, 32, 60, 33}, {20, 36, 60, 37}, {20, 32, 21, 37}, {59, 32, 60, 37}},
         {},
         {{20, 32, 60, 33}}},
    };
    expectPaintedOut(cases, whitenEdgeAreas);
}

} // namespace
} // namespace norvale
