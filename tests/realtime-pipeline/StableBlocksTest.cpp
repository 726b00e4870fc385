// Translated blocks following their paragraphs from one recognition to the next.
#include "realtime/pipeline/StableBlocks.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// The line count, colours and light page flag differ from what block() sets, so a test can see
// whether they were copied from the paragraph.
OCRParagraph paragraph(const std::string& text, Rect box, TranslationBlockKind kind = TranslationBlockKind::paragraph) {
    OCRParagraph result;
    result.text = text;
    result.boundingBox = box;
    result.kind = kind;
    result.lineCount = 2;
    result.backgroundColor = {0.1, 0.2, 0.3, 1};
    result.foregroundColor = {0.9, 0.8, 0.7, 1};
    result.isLightBackgroundPage = true;
    return result;
}

// Leaves colours and the page flag at their defaults and uses a line count of 1, against the
// paragraph's 2.
TranslationBlock block(const std::string& id, const std::string& source, Rect rect,
                       TranslationBlockKind kind = TranslationBlockKind::paragraph) {
    TranslationBlock result;
    result.id = id;
    result.sourceText = source;
    result.translatedText = "译" + source;
    result.normalizedRect = rect;
    result.kind = kind;
    result.lineCount = 1;
    return result;
}

// The identity and both texts come from the old block, while position, line count and colours come
// from the new paragraph. The translation thus follows scrolled text without being requested
// again.
TEST(StableBlocksTest, MovedParagraphKeepsItsBlockWithTheParagraphsPlacement) {
    OCRParagraph moved = paragraph("Hello", {0.1, 0.5, 0.3, 0.1});
    auto result = matchStableBlocks({block("paragraph|hello#0", "Hello", {0.1, 0.7, 0.3, 0.1})}, {moved});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, "paragraph|hello#0");
    EXPECT_EQ(result[0].sourceText, "Hello");
    EXPECT_EQ(result[0].translatedText, "译Hello");
    EXPECT_EQ(result[0].normalizedRect, moved.boundingBox);
    EXPECT_EQ(result[0].lineCount, 2);
    EXPECT_EQ(result[0].backgroundColor, moved.backgroundColor);
    EXPECT_EQ(result[0].foregroundColor, moved.foregroundColor);
    EXPECT_TRUE(result[0].isLightBackgroundPage);
}

// Each call breaks one condition: another text, another kind, no blocks, no paragraphs. In the
// second call the text and rectangle agree, so only the kind can cause the drop.
TEST(StableBlocksTest, DropsBlocksWhoseTextOrKindIsGone) {
    std::vector<OCRParagraph> paragraphs{paragraph("Open", {0, 0, 0.1, 0.1}, TranslationBlockKind::compact)};
    EXPECT_TRUE(
        matchStableBlocks({block("a", "Close", {0, 0, 0.1, 0.1}, TranslationBlockKind::compact)}, paragraphs).empty());
    EXPECT_TRUE(matchStableBlocks({block("a", "Open", {0, 0, 0.1, 0.1})}, paragraphs).empty());
    EXPECT_TRUE(matchStableBlocks({}, paragraphs).empty());
    EXPECT_TRUE(matchStableBlocks({block("a", "Open", {0, 0, 0.1, 0.1})}, {}).empty());
}

// Blocks choose in the order given, and a paragraph once taken is gone. At y = 0.75 the first is
// 0.05 from the paragraph at 0.8 and takes it. The second, at 0.7, is also nearer to that one but
// gets the paragraph at 0.1. The third lies exactly on 0.1 and is still dropped.
TEST(StableBlocksTest, RepeatedTextSpreadsBlocksOverDistinctOccurrencesNearestFirst) {
    std::vector<OCRParagraph> paragraphs{paragraph("Save", {0.1, 0.1, 0.1, 0.1}),
                                         paragraph("Save", {0.1, 0.8, 0.1, 0.1})};
    // The first block lies nearest the upper paragraph, the second nearer the upper one too but must take
    // the other; a third has nothing left.
    auto result =
        matchStableBlocks({block("first", "Save", {0.1, 0.75, 0.1, 0.1}), block("second", "Save", {0.1, 0.7, 0.1, 0.1}),
                           block("third", "Save", {0.1, 0.1, 0.1, 0.1})},
                          paragraphs);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, "first");
    EXPECT_EQ(result[0].normalizedRect, paragraphs[1].boundingBox);
    EXPECT_EQ(result[1].id, "second");
    EXPECT_EQ(result[1].normalizedRect, paragraphs[0].boundingBox);
}

// The two spellings differ in bytes: one é is a single code point, the other an e with a combining
// accent. The block keeps its own spelling after the match.
TEST(StableBlocksTest, MatchesCanonicallyEquivalentTexts) {
    auto result =
        matchStableBlocks({block("a", "Caf\u00E9", {0, 0, 0.1, 0.1})}, {paragraph("Cafe\u0301", {0, 0, 0.2, 0.2})});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].sourceText, "Caf\u00E9");
}

} // namespace
} // namespace norvale
