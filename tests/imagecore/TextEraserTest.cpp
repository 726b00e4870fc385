// Erasing source text from a crop buffer: what is marked, what is filled and what is cleared.
#include "imagecore/TextEraser.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Pixels lie row by row, four bytes each in the order red, green, blue, alpha, so the pixel at x,
// y starts at byte 4 * (y * width + x). The tests that paint strokes or read single pixels depend
// on this layout.
std::vector<std::uint8_t> filled(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {red, green, blue, 255});
    return pixels;
}

// Takes byte levels as doubles, so the division by 255 is not an integer one: 128 becomes about
// 0.502.
RGBAColor fromBytes(double red, double green, double blue) {
    return {red / 255, green / 255, blue / 255, 1};
}

TEST(TextEraser, NoGlyphBoxesLeaveTheBufferAsItWas) {
    std::vector<std::uint8_t> pixels = filled(20, 12, 10, 10, 10);
    std::vector<std::uint8_t> before = pixels;
    // The second list covers the whole buffer, yet without a glyph box there is nothing to mark.
    // The call must return 0 and also skip the clearing that an erase with marked pixels performs.
    EXPECT_EQ(
        eraseParagraphText(pixels, 20, 12, {}, {{0, 0, 20, 12}}, {}, fromBytes(0, 0, 0), fromBytes(255, 255, 255), 10),
        0);
    EXPECT_EQ(pixels, before);
}

// The colour threshold is 0.65 of the text-to-background distance, limited to 38...165.
TEST(TextEraser, ColourThresholdIsClampedAtBothEnds) {
    struct Case {
        RGBAColor foreground, background;
        std::uint8_t red, green, blue;
        bool erased;
    };
    // Distances are Euclidean over the three channels. In the first pair 0.65 * 30 is 19.5, raised
    // to 38: blue 63 is 37 from the text colour and is marked, 61 is 39 away and is not. Black to
    // white is about 441.7, so 287 is cut to 165: grey 95 lies 164.5 from black, grey 96 lies
    // 166.3.
    for (const Case& c : {
             // Colours 30 apart: the threshold rises to 38.
             Case{fromBytes(100, 100, 100), fromBytes(130, 100, 100), 100, 100, 63, true},
             Case{fromBytes(100, 100, 100), fromBytes(130, 100, 100), 100, 100, 61, false},
             // Black on white: the threshold falls to 165.
             Case{fromBytes(0, 0, 0), fromBytes(255, 255, 255), 95, 95, 95, true},
             Case{fromBytes(0, 0, 0), fromBytes(255, 255, 255), 96, 96, 96, false},
         }) {
        std::vector<std::uint8_t> pixels = filled(10, 10, c.red, c.green, c.blue);
        std::int64_t count = eraseParagraphText(pixels, 10, 10, {{2, 2, 6, 6}}, {}, {}, c.foreground, c.background, 4);
        // The casts are for the failure message: a std::uint8_t would be streamed as a character.
        EXPECT_EQ(count > 0, c.erased) << int(c.blue) << " " << int(c.red);
    }
}

TEST(TextEraser, PixelsWithinSixteenLevelsOfTheBackgroundAreNeverMarked) {
    // The text colour is only 25 from white, so its threshold is 38 and both blues, 9 and 8 away
    // from it, are near enough to be text. Only the background rule can tell them apart.
    for (std::uint8_t blue : {239, 238}) { // exactly 16 from white, then 17
        std::vector<std::uint8_t> pixels = filled(10, 10, 255, 255, blue);
        std::int64_t count = eraseParagraphText(pixels, 10, 10, {{1, 1, 8, 8}}, {}, {}, fromBytes(255, 255, 230),
                                                fromBytes(255, 255, 255), 4);
        EXPECT_EQ(count > 0, blue == 238);
    }
}

TEST(TextEraser, TextIsFilledFromItsSurroundingsAndEverythingElseCleared) {
    const int width = 60, height = 30;
    std::vector<std::uint8_t> pixels = filled(width, height, 250, 250, 250);
    for (int y = 12; y < 18; ++y) // a dark "stroke"
        for (int x = 20; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[4 * (y * width + x) + c] = 20;
    std::int64_t count = eraseParagraphText(pixels, width, height, {{19, 11, 22, 8}}, {{10, 8, 40, 14}},
                                            {{fromBytes(250, 250, 250), fromBytes(20, 20, 20)}}, fromBytes(20, 20, 20),
                                            fromBytes(250, 250, 250), 14);
    ASSERT_GT(count, 0);
    int opaque = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &pixels[4 * (y * width + x)];
            bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            if (frame || (x < 10 || x > 50)) {
                // The bitwise or is 0 only when all four bytes are, so the colour has to be
                // cleared along with the alpha.
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            } else if (p[3] == 255) {
                ++opaque;
                EXPECT_GT(p[0], 200) << "a filled pixel takes the page colour, not the text's";
            }
        }
    EXPECT_GE(opaque, 20 * 6);
    EXPECT_EQ(opaque, count);
}

// White text with a dark drop shadow on grey: from a line height of 12 the shadow below the strokes
// is erased with them.
TEST(TextEraser, DarkOutlineBelowLightTextJoinsTheMaskFromLineHeightTwelve) {
    const int width = 60, height = 30;
    auto erasedWithHeight = [&](double lineHeight) {
        std::vector<std::uint8_t> pixels = filled(width, height, 128, 128, 128);
        for (int y = 10; y < 17; ++y)
            for (int x = 15; x < 46; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[4 * (y * width + x) + c] = y < 15 ? 255 : 20; // stroke, then its shadow
        // The glyph box ends at y 15, exactly where the two shadow rows begin, so the shadow lies
        // outside it. Each call needs its own buffer because erasing writes into it.
        return eraseParagraphText(pixels, width, height, {{14, 9, 33, 6}}, {}, {}, fromBytes(255, 255, 255),
                                  fromBytes(128, 128, 128), lineHeight);
    };
    std::int64_t withHalo = erasedWithHeight(12);
    std::int64_t without = erasedWithHeight(11);
    EXPECT_GT(without, 0);
    EXPECT_GE(withHalo - without, 31); // at least one shadow row of the stroke's width
}

TEST(TextEraser, DilationIsASquareInsideTheFrame) {
    std::vector<std::uint8_t> mask(7 * 7, 0);
    mask[3 * 7 + 3] = 1;
    dilateMask(mask, 7, 7, 1);
    int set = 0;
    // The mask holds 0 or 1, so the sum is the number of marked pixels; radius 1 gives 3 * 3.
    for (std::uint8_t value : mask)
        set += value;
    EXPECT_EQ(set, 9);
    EXPECT_EQ(mask[2 * 7 + 2], 1);
    std::vector<std::uint8_t> corner(7 * 7, 0);
    corner[1 * 7 + 1] = 1;
    // Radius 2 around 1, 1 would reach from -1 to 3 on both axes. The part on or beyond the border
    // is dropped, while the far corner at 3, 3 is still reached.
    dilateMask(corner, 7, 7, 2);
    EXPECT_EQ(corner[0], 0); // the frame is never marked
    EXPECT_EQ(corner[3 * 7 + 3], 1);
}

} // namespace
} // namespace norvale
