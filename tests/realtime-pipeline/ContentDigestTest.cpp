// Content digests and layout signatures of recognised paragraphs.
#include "realtime/pipeline/ContentDigest.h"

#include "common/digest/Sha256.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Builds paragraphs from a text, a box and a kind, and compares the two summaries made of them:
// the digest, which leaves placement out, and the layout signature, which includes it.
OCRParagraph paragraph(const std::string& text, Rect box, TranslationBlockKind kind = TranslationBlockKind::paragraph) {
    OCRParagraph result;
    result.text = text;
    result.boundingBox = box;
    result.kind = kind;
    return result;
}

TEST(ContentDigestTest, IgnoresOrderAndPlacementButNotTextKindOrCount) {
    std::vector<OCRParagraph> screen{paragraph("Hello", {0.1, 0.1, 0.2, 0.1}),
                                     paragraph("World", {0.1, 0.5, 0.2, 0.1}, TranslationBlockKind::compact)};
    std::string digest = contentDigest(screen);
    // Entries of kind and text are sorted, so "compact|World" comes first, and joined by a zero
    // byte. Adding '\0' as a character keeps that byte in the string.
    EXPECT_EQ(digest, sha256Hex(std::string("compact|World") + '\0' + "paragraph|Hello"));
    EXPECT_EQ(contentDigest({screen[1], screen[0]}), digest);
    EXPECT_EQ(contentDigest({paragraph("Hello", {0.3, 0.3, 0.4, 0.2}), screen[1]}), digest);

    EXPECT_NE(contentDigest({paragraph("Hello!", {}), screen[1]}), digest);
    EXPECT_NE(contentDigest({paragraph("Hello", {}, TranslationBlockKind::compact), screen[1]}), digest);
    // A second "Hello" changes the digest, so repeated paragraphs are not merged.
    EXPECT_NE(contentDigest({screen[0], screen[1], paragraph("Hello", {0.5, 0.5, 0.1, 0.1})}), digest);
}

TEST(ContentDigestTest, DigestOfNoParagraphsIsTheDigestOfEmptyText) {
    EXPECT_EQ(contentDigest({}), sha256Hex(""));
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ContentDigestTest, WritesBoxesInTenThousandthsRoundedHalfAwayFromZero) {
    EXPECT_EQ(paragraphLayoutSignature(paragraph("Hello", {0.1, 0.2, 0.3, 0.4})),
              "paragraph|Hello|1000|2000|3000|4000");
    // 0.123456 gives 1234.56 and so 1235; 0.00005 gives 0.5 and so 1.
    EXPECT_EQ(paragraphLayoutSignature(paragraph("OK", {0.123456, 0.00005, 0, 1}, TranslationBlockKind::compact)),
              "compact|OK|1235|1|0|10000");
    // -0.5 rounds to -1, while -0.1 becomes 0, written without a minus sign.
    EXPECT_EQ(lineLayoutSignature({"Line", {-0.00005, -0.00001, 0.5, 0.25}, 0.9f}), "Line|-1|0|5000|2500");
}

} // namespace
} // namespace norvale
