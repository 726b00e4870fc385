// The image core's records: colours, moving lines between frames, and the pixel/unit-square edge.
#include "common/Geometry.h"
#include "imagecore/OCRLine.h"
#include "imagecore/RGBAColor.h"
#include "imagecore/TextParagraph.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Compares the four fields within 1e-12 because sums such as 0.2 + 0.1 give 0.30000000000000004 in
// doubles. The checks don't stop the test, so one run reports every field that is off.
void expectRectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.width, expected.width, 1e-12);
    EXPECT_NEAR(actual.height, expected.height, 1e-12);
}

// Builds a fresh, equal value on each call, so a test can change one copy and compare it with
// another. The geometry ends at 0.53 but starts at 0.525, which lets a test tell the two points
// apart.
OCRLine sampleLine() {
    OCRLine line;
    line.text = "Hello world";
    line.boundingBox = {0.2, 0.5, 0.3, 0.05};
    line.confidence = 0.9f;
    line.glyphBoxes = {{0.2, 0.5, 0.02, 0.05}, {0.25, 0.5, 0.02, 0.05}};
    line.geometry = LineGeometry{{0.2, 0.525}, {0.5, 0.53}, 0.05};
    return line;
}

TEST(RGBAColor, LuminanceIsTheRec709WeightedSumOfTheStoredComponents) {
    EXPECT_DOUBLE_EQ(RGBAColor::white().luminance(), 1.0);
    EXPECT_NEAR(RGBAColor::black().luminance(), 0.040361, 1e-12);
    // Alpha takes no part in luminance: white is translucent at 0.96 and still measures exactly
    // 1.0.
    EXPECT_DOUBLE_EQ(RGBAColor::white().alpha, 0.96);
}

TEST(RGBAColor, OpaqueCopyHasAlphaOneAndTranslucentKeepsItsOwn) {
    EXPECT_DOUBLE_EQ(RGBAColor::white().withOpacity(true).alpha, 1.0);
    // Passing false means "leave alpha alone", not "make translucent".
    EXPECT_DOUBLE_EQ(RGBAColor::white().withOpacity(false).alpha, 0.96);
}

TEST(OCRLine, ZeroOffsetLeavesTheLineUnchanged) {
    // Exact equality is fair here, since adding zero changes no double.
    EXPECT_EQ(sampleLine().offsetBy(0, 0), sampleLine());
}

TEST(OCRLine, OffsetMovesEveryBoxAndPointButKeepsSizesAndHeight) {
    OCRLine moved = sampleLine().offsetBy(0.1, -0.2);
    expectRectNear(moved.boundingBox, {0.3, 0.3, 0.3, 0.05});
    expectRectNear(moved.glyphBoxes[0], {0.3, 0.3, 0.02, 0.05});
    expectRectNear(moved.glyphBoxes[1], {0.35, 0.3, 0.02, 0.05});
    // Stops the test if the geometry was lost, because the lines below dereference the optional.
    ASSERT_TRUE(moved.geometry);
    EXPECT_NEAR(moved.geometry->start.x, 0.3, 1e-12);
    EXPECT_NEAR(moved.geometry->start.y, 0.325, 1e-12);
    EXPECT_NEAR(moved.geometry->end.y, 0.33, 1e-12);
    EXPECT_DOUBLE_EQ(moved.geometry->height, 0.05);
    EXPECT_EQ(moved.text, "Hello world");
    EXPECT_FLOAT_EQ(moved.confidence, 0.9f);
}

TEST(OCRLine, MappingIntoARegionScalesBoxesAndGeometryHeight) {
    OCRLine line;
    line.text = "x";
    line.boundingBox = {0, 0, 1, 1};
    line.geometry = LineGeometry{{0, 0.5}, {1, 0.5}, 0.1};
    // A coordinate becomes region origin + value × region size: y 0.5 gives 0.5 + 0.5 × 0.5 =
    // 0.75, and the geometry height 0.1 shrinks to 0.05.
    OCRLine mapped = line.mapped({0.5, 0.5, 0.5, 0.5});
    expectRectNear(mapped.boundingBox, {0.5, 0.5, 0.5, 0.5});
    EXPECT_NEAR(mapped.geometry->height, 0.05, 1e-12);
    EXPECT_NEAR(mapped.geometry->start.y, 0.75, 1e-12);

    // A region given with a negative size is standardised first.
    expectRectNear(line.mapped({1, 1, -0.5, -0.5}).boundingBox, {0.5, 0.5, 0.5, 0.5});
}

TEST(OCRLine, LineWithoutGeometryStaysWithout) {
    OCRLine line = sampleLine();
    line.geometry.reset();
    EXPECT_FALSE(line.offsetBy(0.1, 0.1).geometry);
    EXPECT_FALSE(line.mapped({0, 0, 0.5, 0.5}).geometry);
}

// The per-line lists may be empty while lineCount is 1, so code that indexes them by line has to
// look at their size, not at lineCount.
TEST(TextParagraph, ParagraphMadeWithoutLineDetailsHasThemEmpty) {
    TextParagraph paragraph;
    paragraph.text = "text";
    paragraph.lineRects = {{0, 0, 1, 1}};
    paragraph.lineCount = 1;
    paragraph.kind = ParagraphKind::compact;
    EXPECT_TRUE(paragraph.glyphBoxes.empty());
    EXPECT_TRUE(paragraph.originalLineRects.empty());
    EXPECT_TRUE(paragraph.originalLineTexts.empty());
    EXPECT_TRUE(paragraph.lineStyles.empty());
    EXPECT_TRUE(paragraph.lineGeometry.empty());
    EXPECT_EQ(paragraphKindName(paragraph.kind), "compact");
    EXPECT_EQ(paragraphKindName(ParagraphKind::paragraph), "paragraph");
}

TEST(Geometry, PixelAndUnitSquareConvertBothWaysWithTheYAxisFlipped) {
    // A box 100 px from the left and 50 px from the top of an 800 × 400 image.
    Rect unit = unitRectFromPixels({100, 50, 200, 100}, 800, 400);
    // The unit rectangle starts at its bottom edge: y = 1 − (50 + 100) / 400 = 0.625, while x is
    // simply 100 / 800 = 0.125.
    expectRectNear(unit, {0.125, 0.625, 0.25, 0.25});
    expectRectNear(pixelRectFromUnit(unit, 800, 400), {100, 50, 200, 100});
    Point top = unitPointFromPixels({0, 0}, 800, 400);
    EXPECT_DOUBLE_EQ(top.y, 1.0);
    // A point has no height to subtract, so only the axis flips: (1 − 0.25) × 400 = 300.
    EXPECT_DOUBLE_EQ(pixelPointFromUnit({0.5, 0.25}, 800, 400).y, 300);
}

} // namespace
} // namespace norvale
