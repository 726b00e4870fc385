// Wrapping, shrinking and placing a translation's badge over the picture, measured with a fixed-width
// stand-in font so the expected lines can be worked out by hand.
#include "backend/image/window/BlockTextLayout.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Every character is half the font size wide; a line is 1.2 × the font size high.
class HalfEmMeasurer : public BlockTextMeasurer {
public:
    double width(std::string_view text, const BlockTextFont& font) const override {
        return static_cast<double>(graphemeCount(text)) * font.size / 2;
    }
    double fontLineHeight(const BlockTextFont& font) const override { return font.size * 1.2; }
};

const HalfEmMeasurer measurer;
const BlockTextFont tenPoint{10, false}; // 5 points a character

TEST(BlockTextLayout, FirstLineBreaksAfterTheLastSpaceOrPunctuationThatFits) {
    struct Case {
        const char* text;
        double width;
        const char* line;
        const char* rest;
    };
    const Case cases[] = {
        {"hello world", 100, "hello world", ""},           // fits whole, spaces and all
        {"hello world again", 60, "hello world", "again"}, // 12 characters fit, the space is the last break
        {"one,two three", 30, "one,", "two three"},        // punctuation is a break too
        {"abcdefghij", 20, "abcd", "efghij"},              // no break: as many characters as fit
        {"abcdefghij", 2, "a", "bcdefghij"},               // not even one fits: one anyway
        {"  abc", 10, "  ", "abc"},                        // only blanks before the break: kept untrimmed
        {"日本語のテキスト", 20, "日本語の", "テキスト"},
        {"e\u0301te\u0301 long", 15, "e\u0301te\u0301", "long"}, // a character is a grapheme, not a scalar
    };
    for (const Case& c : cases) {
        auto [line, rest] = wrapFirstLine(c.text, tenPoint, c.width, measurer);
        EXPECT_EQ(line, c.line) << c.text << " @" << c.width;
        EXPECT_EQ(rest, c.rest) << c.text << " @" << c.width;
    }
}

TEST(BlockTextLayout, EllipsisShortensUntilItFits) {
    EXPECT_EQ(truncateWithEllipsis("abcdef", tenPoint, 25, measurer), "ab...");
    EXPECT_EQ(truncateWithEllipsis("abcdef", tenPoint, 45, measurer), "abcdef...");
    EXPECT_EQ(truncateWithEllipsis("abcdef", tenPoint, 10, measurer), "...");
}

TEST(BlockTextLayout, WrapsPiecesAndCutsAtTheLineLimit) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrapBlockText("ab\n\ncd", tenPoint, 0, 100, measurer), (Lines{"ab", "cd"}));
    EXPECT_EQ(wrapBlockText("\n\n", tenPoint, 0, 100, measurer), Lines{});
    EXPECT_EQ(wrapBlockText("aaaa bbbb cccc", tenPoint, 0, 25, measurer), (Lines{"aaaa", "bbbb", "cccc"}));
    // Two lines allowed: the second ends in an ellipsis when text is left over...
    EXPECT_EQ(wrapBlockText("aaaa bbbb cccc", tenPoint, 2, 25, measurer), (Lines{"aaaa", "bb..."}));
    EXPECT_EQ(wrapBlockText("aaaa\nbbbb\ncccc", tenPoint, 2, 50, measurer), (Lines{"aaaa", "bbbb..."}));
    // ...but not when the text ends exactly at the limit.
    EXPECT_EQ(wrapBlockText("aaaa bbbb", tenPoint, 2, 25, measurer), (Lines{"aaaa", "bbbb"}));
}

ImageTranslationBlock blockOf(ParagraphKind kind, std::string translation, std::int64_t lineCount = 1) {
    ImageTranslationBlock block;
    block.kind = kind;
    block.translatedText = std::move(translation);
    block.lineCount = lineCount;
    return block;
}

TEST(BlockTextLayout, CompactTextKeepsTwoLinesWithoutShrinkingFurther) {
    // Source 100 × 20: start size min(20 × 0.78, 13.5) = 13.5, height limit max(27, 24.4) = 27.
    ImageTranslationBlock block = blockOf(ParagraphKind::compact, std::string(60, 'x'));
    BlockTextLayout layout = layoutBlockText(block, {0, 0, 100, 20}, 108, measurer);
    // 13.5: line height ceil(16.2) = 17, two lines 34 > 27; ... 11.0: ceil(13.2) = 14, 28 > 27;
    // 10.5: ceil(12.6) = 13, 26 fits.
    EXPECT_EQ(layout.font, (BlockTextFont{10.5, true}));
    EXPECT_EQ(layout.lineHeight, 13);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[1].substr(layout.lines[1].size() - 3), "...");
    EXPECT_EQ(layout.textHeight, 26);
    EXPECT_EQ(layout.horizontalPadding, 4);
}

TEST(BlockTextLayout, ParagraphTooLongEvenAtTheSmallestSizeKeepsTheLinesThatFit) {
    // Source 50 × 30 on one line: start max(min(20.4, 16), 10.5) = 16, limit max(42, 41.4) = 42.
    ImageTranslationBlock block = blockOf(ParagraphKind::paragraph, std::string(200, 'y'));
    BlockTextLayout layout = layoutBlockText(block, {0, 0, 50, 30}, 62, measurer);
    // At 9.5 points: line height ceil(11.4 + 2) = 14, so floor(42 / 14) = 3 lines.
    EXPECT_EQ(layout.font.size, 9.5);
    EXPECT_FALSE(layout.font.medium);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[2].substr(layout.lines[2].size() - 3), "...");
    EXPECT_EQ(layout.textWidth, 62); // 13 characters of 4.75 = 61.75, rounded up
}

TEST(BlockTextLayout, StartSizeFollowsTheSourceLineHeight) {
    // 60 high with 3 lines: line height 20, × 0.68 = 13.6.
    BlockTextLayout layout =
        layoutBlockText(blockOf(ParagraphKind::paragraph, "short", 3), {0, 0, 200, 60}, 212, measurer);
    EXPECT_DOUBLE_EQ(layout.font.size, 13.6);
    EXPECT_EQ(layout.lines, std::vector<std::string>{"short"});
}

TEST(BlockTextLayout, BadgeOfAnEmptyTranslationCoversTheSource) {
    ImageTranslationBlock block = blockOf(ParagraphKind::paragraph, "\n\n");
    block.normalizedRect = {0.25, 0.5, 0.5, 0.125}; // on a 400 × 200 picture at (10, 20)
    TranslatedBlockPlacement placement = placeTranslatedBlock(block, {10, 20, 400, 200}, measurer);
    EXPECT_EQ(placement.sourceRect, (Rect{110, 95, 200, 25}));
    EXPECT_TRUE(placement.layout.lines.empty());
    // srcW + 2 × 5 wide, srcH + 8 high, centred vertically on the source.
    EXPECT_EQ(placement.badgeRect, (Rect{105, 91, 210, 33}));
    EXPECT_EQ(placement.cornerRadius, 5);
}

TEST(BlockTextLayout, BadgeStaysInsideThePicture) {
    struct Case {
        Rect normalized;
        ParagraphKind kind;
        Rect badge;
    };
    const Case cases[] = {
        // At the top-left corner: moved to one point inside.
        {{0, 0.875, 0.25, 0.125}, ParagraphKind::paragraph, {1, 1, 60, 33}},
        // At the right edge: no wider than the room to the edge minus 4 (21), then the 28 minimum.
        {{0.875, 0.5, 0.125, 0.125}, ParagraphKind::compact, {171, 73, 28, 29}},
        // A tiny source still gets a 28 × 12 badge.
        {{0.5, 0.5, 0.015625, 0.015625}, ParagraphKind::compact, {96, 94, 28, 12}},
    };
    for (const Case& c : cases) {
        ImageTranslationBlock block = blockOf(c.kind, "");
        block.normalizedRect = c.normalized;
        TranslatedBlockPlacement placement = placeTranslatedBlock(block, {0, 0, 200, 200}, measurer);
        EXPECT_EQ(placement.badgeRect, c.badge) << c.normalized.x << "," << c.normalized.y;
    }
}

TEST(BlockTextLayout, TextIsCentredInTheBadge) {
    ImageTranslationBlock block = blockOf(ParagraphKind::paragraph, "hello");
    block.normalizedRect = {0.125, 0.375, 0.5, 0.25}; // 100 × 50 at (25, 75) on 200 × 200
    TranslatedBlockPlacement placement = placeTranslatedBlock(block, {0, 0, 200, 200}, measurer);
    // 50 × 0.68 = 34 → at most 16 points; line ceil(19.2 + 2) = 22.
    EXPECT_EQ(placement.layout.lineHeight, 22);
    EXPECT_EQ(placement.textLeft, placement.badgeRect.x + 5);
    EXPECT_EQ(placement.textWidth, placement.badgeRect.width - 10);
    EXPECT_EQ(placement.firstLineTop, placement.badgeRect.midY() - 11);
}

} // namespace
} // namespace norvale
