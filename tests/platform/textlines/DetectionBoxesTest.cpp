/*
 * Checks how a map of text probabilities becomes boxes of text lines in image coordinates. Each
 * test paints rectangles of one probability, the kernels, on a faint background and passes the map
 * on with the image size. The expectations follow from the kernels growing outwards on every side:
 * that growth sets the box sizes, lets the parts of a broken line meet, and pushes boxes past the
 * image edge, where they are clamped. Where map and image have the same size, box and kernel
 * coordinates compare directly.
 */
#include "platform/textlines/DetectionBoxes.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Paints in order, so a later kernel overwrites an earlier one where they overlap. Right and
// bottom edges are exclusive: x = 20 with width 40 fills columns 20 to 59. Nothing is clipped, so
// a kernel must lie inside the map or the write goes out of bounds.
ProbabilityMap mapWithKernels(int width, int height, const std::vector<std::pair<Rect, float>>& kernels) {
    ProbabilityMap map{width, height, std::vector<float>(static_cast<std::size_t>(width * height), 0.02f)};
    for (const auto& [rect, value] : kernels)
        for (int y = int(rect.y); y < int(rect.y + rect.height); ++y)
            for (int x = int(rect.x); x < int(rect.x + rect.width); ++x)
                map.values[static_cast<std::size_t>(y * width + x)] = value;
    return map;
}

TEST(DetectionBoxes, GrowsEachKernelBackToItsLineAndScalesToTheImage) {
    // A kernel of 40×10 pixels measures 39×9 between its outer pixel centres: the unclip offset is
    // 351 × 1.5 ÷ 96 ≈ 5.5 on every side, giving 50×20 around its centre (39.5, 14.5), then ×2 for
    // the image.
    ProbabilityMap map = mapWithKernels(100, 50, {{{20, 10, 40, 10}, 0.9f}});
    std::vector<DetectedTextLine> lines = linesFromProbabilityMap(map, 200, 100);
    ASSERT_EQ(lines.size(), 1u);
    const DetectedTextLine& line = lines[0];
    EXPECT_NEAR(line.box.x, 2 * (39.5 - 25), 1);
    EXPECT_NEAR(line.box.y, 2 * (14.5 - 10), 1);
    EXPECT_NEAR(line.box.width, 100, 2);
    EXPECT_NEAR(line.box.height, 40, 2);
    // The score is the kernel's own 0.9, not lowered by the 0.02 background that the grown box
    // takes in.
    EXPECT_NEAR(line.score, 0.9f, 1e-4);
    EXPECT_LT(line.topLeft.x, line.topRight.x);
    EXPECT_LT(line.topLeft.y, line.bottomLeft.y);
    EXPECT_NEAR(line.topRight.y, line.topLeft.y, 1);
    EXPECT_NEAR(line.bottomRight.x, line.topRight.x, 1);
}

// The kept kernels span 49×7 between pixel centres, so they grow by 343 × 1.5 ÷ 112 ≈ 4.6: from
// column 10 to about 5.4 and from 59 to about 63.6. That is why the boxes must pass 10 and 60.
TEST(DetectionBoxes, KeepsSeparateLinesAndDropsWeakOrThinKernels) {
    ProbabilityMap map = mapWithKernels(120, 60,
                                        {
                                            {{10, 5, 50, 8}, 0.95f},  // a line
                                            {{10, 30, 50, 8}, 0.8f},  // another line
                                            {{70, 30, 30, 8}, 0.45f}, // above the pixel threshold, too weak for a line
                                            {{70, 50, 40, 2}, 0.95f}, // thinner than three map pixels
                                        });
    std::vector<DetectedTextLine> lines = linesFromProbabilityMap(map, 120, 60);
    ASSERT_EQ(lines.size(), 2u);
    for (const DetectedTextLine& line : lines) {
        EXPECT_LT(line.box.x, 10);
        EXPECT_GT(line.box.x + line.box.width, 60);
    }
}

// Kernels of three map pixels (two between their outer pixel centres): a short word of small text
// at the whole screen's reduced size, kept only when the map is sure of it and it runs along a row.
TEST(DetectionBoxes, KeepsAThinKernelOnlyWhenSureAndAlongARow) {
    struct Case {
        const char* what;
        Rect kernel;
        float probability;
        bool kept;
    };
    // The second case fails only for its thinness: 0.8 is enough for the kernel eight pixels high
    // in the test above. The upright stroke is the short word turned by a quarter, so its
    // direction alone decides.
    const Case cases[] = {
        {"a short word", {20, 20, 10, 3}, 0.95f, true},
        {"a short word the map is unsure of", {20, 20, 10, 3}, 0.8f, false},
        {"an upright stroke (a column rule)", {20, 20, 3, 10}, 0.95f, false},
        {"a speck", {20, 20, 4, 3}, 0.95f, false},
    };
    for (const Case& c : cases) {
        ProbabilityMap map = mapWithKernels(60, 40, {{c.kernel, c.probability}});
        EXPECT_EQ(linesFromProbabilityMap(map, 60, 40).size(), c.kept ? 1u : 0u) << c.what;
    }
}

// Each 30×8 part grows by 203 × 1.5 ÷ 72 ≈ 4.2. The first then ends near 43.2 and the second
// starts near 39.8, so they overlap and join. With the second word at column 70, its box starts
// near 65.8 and stays apart.
TEST(DetectionBoxes, JoinsTheOverlappingPartsOfALineBrokenAtAFaintStretch) {
    struct Case {
        const char* what;
        std::vector<std::pair<Rect, float>> kernels;
        std::size_t lines;
    };
    const Case cases[] = {
        {"two parts a few pixels apart", {{{10, 20, 30, 8}, 0.9f}, {{44, 20, 30, 8}, 0.7f}}, 1},
        {"two words a column apart", {{{10, 20, 30, 8}, 0.9f}, {{70, 20, 30, 8}, 0.9f}}, 2},
        {"two lines of one column", {{{10, 10, 60, 8}, 0.9f}, {{10, 40, 60, 8}, 0.9f}}, 2},
    };
    for (const Case& c : cases) {
        std::vector<DetectedTextLine> lines = linesFromProbabilityMap(mapWithKernels(120, 60, c.kernels), 120, 60);
        ASSERT_EQ(lines.size(), c.lines) << c.what;
        if (c.lines == 1) {
            EXPECT_LT(lines[0].box.minX(), 10) << c.what;
            EXPECT_GT(lines[0].box.maxX(), 74) << c.what;
            EXPECT_LT(lines[0].topLeft.x, 10) << c.what;
            EXPECT_GT(lines[0].bottomRight.x, 74) << c.what;
            // The joined line takes the higher score of its parts, 0.9, not the mean of 0.9 and
            // 0.7.
            EXPECT_NEAR(lines[0].score, 0.9f, 1e-4) << c.what;
        }
    }
}

// Growing by 145 × 1.5 ÷ 68 ≈ 3.2 would put the left and top edges at about -3.2; they must come
// back as exactly 0.
TEST(DetectionBoxes, ClampsLinesAtTheImageEdges) {
    ProbabilityMap map = mapWithKernels(64, 32, {{{0, 0, 30, 6}, 0.9f}});
    std::vector<DetectedTextLine> lines = linesFromProbabilityMap(map, 64, 32);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].box.x, 0);
    EXPECT_EQ(lines[0].box.y, 0);
    EXPECT_GE(lines[0].topLeft.x, 0);
    EXPECT_GE(lines[0].topLeft.y, 0);
}

TEST(DetectionBoxes, GivesNothingForAnEmptyOrShortMap) {
    EXPECT_TRUE(linesFromProbabilityMap({}, 100, 100).empty());
    // Claims 100 pixels but holds 50 values, all strong, so it is the missing half and not weak
    // probability that must give no lines.
    ProbabilityMap shortMap{10, 10, std::vector<float>(50, 0.9f)};
    EXPECT_TRUE(linesFromProbabilityMap(shortMap, 100, 100).empty());
    // A kernel that would give a line in an image of normal size, so the image width of 0 is what
    // empties the result.
    ProbabilityMap map = mapWithKernels(64, 32, {{{4, 4, 30, 6}, 0.9f}});
    EXPECT_TRUE(linesFromProbabilityMap(map, 0, 32).empty());
}

} // namespace
} // namespace norvale
