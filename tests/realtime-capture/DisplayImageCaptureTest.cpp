// Still images for the capture fallback: choosing the screen, cutting the image to the rectangle and
// composing a rectangle that leaves its screen.
#include "realtime/capture/DisplayImageCapture.h"

#include <gtest/gtest.h>

#include <array>

namespace norvale {
namespace {

// Screen coordinates: y grows upwards from the bottom of the primary screen.
const DisplayCaptureScreen primary{1, {0, 0, 1000, 800}, 1};
const DisplayCaptureScreen rightOfIt{2, {1000, 0, 1000, 800}, 2};
const DisplayCaptureScreen aboveIt{3, {0, 800, 1000, 800}, 1};

// Every pixel tells where it is: blue = x mod 256, green = y mod 256 (rows from the top), red = display.
std::optional<PixelBuffer> telltaleImage(std::uint32_t displayID) {
    int scale = displayID == 2 ? 2 : 1;
    PixelBuffer image = PixelBuffer::blank(1000 * scale, 800 * scale);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            p[2] = static_cast<std::uint8_t>(displayID);
            p[3] = 255;
        }
    return image;
}

std::array<int, 4> pixel(const PixelBuffer& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> white{255, 255, 255, 255};

TEST(DisplayImageCaptureTest, ARectangleInsideOneScreenIsItsCutOfThatScreensImage) {
    auto image = captureDisplayImage({primary, rightOfIt}, {100, 100, 300, 200}, telltaleImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300);
    EXPECT_EQ(image->height, 200);
    // The rectangle's top edge is 300 points up, so 500 rows down the image.
    EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{100, 500 % 256, 1, 255}));
    EXPECT_EQ(pixel(*image, 299, 199), (std::array<int, 4>{399 % 256, 699 % 256, 1, 255}));
}

TEST(DisplayImageCaptureTest, ARectangleAcrossTwoScreensDrawsTheLargerPartOnWhite) {
    // 100 points on the primary, 200 on the screen to its right (scale 2): that one is imaged.
    auto image = captureDisplayImage({primary, rightOfIt}, {900, 100, 300, 200}, telltaleImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(image->height, 400);
    EXPECT_EQ(pixel(*image, 0, 0), white);
    EXPECT_EQ(pixel(*image, 199, 399), white);
    EXPECT_EQ(pixel(*image, 200, 0), (std::array<int, 4>{0, 1000 % 256, 2, 255}));
    EXPECT_EQ(pixel(*image, 599, 399), (std::array<int, 4>{399 % 256, 1399 % 256, 2, 255}));
}

TEST(DisplayImageCaptureTest, APartBelowTheRectanglesTopLandsInTheLowerRows) {
    // Half on the primary, half on the screen above it: a tie, so the primary (earlier) is imaged, and
    // its part is the lower half of the rectangle.
    auto image = captureDisplayImage({primary, aboveIt}, {100, 700, 300, 200}, telltaleImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300);
    EXPECT_EQ(image->height, 200);
    EXPECT_EQ(pixel(*image, 0, 99), white);
    EXPECT_EQ(pixel(*image, 0, 100), (std::array<int, 4>{100, 0, 1, 255}));
    EXPECT_EQ(pixel(*image, 0, 199), (std::array<int, 4>{100, 99, 1, 255}));
}

TEST(DisplayImageCaptureTest, GivesNothingWithoutAScreenToImage) {
    struct Case {
        const char* name;
        Rect rect;
        DisplayImageFunction function;
    };
    const Case cases[] = {
        {"outside every screen", {5000, 5000, 100, 100}, telltaleImage},
        {"one square point of overlap", {999, 799, 2, 2}, telltaleImage},
        {"empty rectangle", {100, 100, 0, 50}, telltaleImage},
        {"image refused", {100, 100, 50, 50}, [](std::uint32_t) { return std::optional<PixelBuffer>(); }},
        {"no image function", {100, 100, 50, 50}, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(captureDisplayImage({primary, rightOfIt}, c.rect, c.function)) << c.name;
}

TEST(DisplayImageCaptureTest, CropRectanglesAreWholePixelsInsideTheImage) {
    struct Case {
        Rect intersection;
        Rect screen;
        int width, height;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {{100, 100, 300, 200}, {0, 0, 1000, 800}, 1000, 800, Rect{100, 500, 300, 200}},
        {{100.4, 100.6, 10.2, 10.2}, {0, 0, 1000, 800}, 1000, 800, Rect{100, 689, 11, 11}},
        {{1000, 0, 500, 400}, {1000, 0, 1000, 800}, 2000, 1600, Rect{0, 800, 1000, 800}},
        {{990, 790, 50, 50}, {0, 0, 1000, 800}, 1000, 800, Rect{990, 0, 10, 10}},
        {{500, 500, 0, 0}, {0, 0, 1000, 800}, 1000, 800, Rect{500, 300, 1, 1}},
        {{3000, 100, 10, 10}, {0, 0, 1000, 800}, 1000, 800, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayImageCropRect(c.intersection, c.screen, c.width, c.height), c.expected)
            << c.intersection.x << "," << c.intersection.y;
}

} // namespace
} // namespace norvale
