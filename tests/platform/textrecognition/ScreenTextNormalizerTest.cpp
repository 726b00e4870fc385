// Pages made dark-on-light before recognition: light, dark and mixed areas, flat areas and edges.
#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvale {
namespace {

// A grey page of `background`, with a block of "text" (thin vertical strokes) of level `ink` in
// the rectangle [left, right) × [top, bottom).
struct Area {
    int left, top, right, bottom;
    std::uint8_t background, ink;
};

PixelImage pageOf(int width, int height, std::initializer_list<Area> areas) {
    PixelImage page = PixelImage::blank(width, height, PixelImage::Format::grey8);
    for (const Area& area : areas)
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                bool stroke = y >= area.top + 20 && y < area.top + 32 && x >= area.left + 20 && x < area.right - 20 &&
                              (x % 5 < 2);
                page.row(y)[x] = stroke ? area.ink : area.background;
            }
    return page;
}

std::uint8_t at(const PixelImage& page, int x, int y) {
    return page.row(y)[x];
}

struct PolarityCase {
    const char* what;
    std::uint8_t background, ink;
};

TEST(ScreenTextNormalizer, TextBecomesDarkOnWhiteWhateverItsColours) {
    const PolarityCase cases[] = {
        {"black on white", 255, 0},       {"white on black", 0, 255},           {"small grey on white", 250, 150},
        {"grey on a dark pane", 34, 150}, {"light grey on mid grey", 120, 200},
    };
    for (const PolarityCase& c : cases) {
        PixelImage page = normalizedForRecognition(pageOf(120, 60, {{0, 0, 120, 60, c.background, c.ink}}));
        EXPECT_LT(at(page, 60, 25), 60) << c.what << ": a stroke is dark";
        EXPECT_GT(at(page, 62, 25), 200) << c.what << ": between strokes is light";
        EXPECT_GT(at(page, 5, 5), 200) << c.what << ": the background is light";
    }
}

TEST(ScreenTextNormalizer, ADarkPaneBesideALightPageIsTurnedOnItsOwnWithoutABandAtTheEdge) {
    PixelImage page =
        normalizedForRecognition(pageOf(400, 100, {{0, 0, 200, 100, 32, 170}, {200, 0, 400, 100, 255, 30}}));
    EXPECT_LT(at(page, 100, 25), 60); // light text of the dark pane
    EXPECT_LT(at(page, 300, 25), 60); // dark text of the light page
    for (int x = 170; x < 230; ++x)   // the edge between them holds no ink
        for (int y = 40; y < 100; ++y)
            ASSERT_GT(at(page, x, y), 200) << x << "," << y;
}

TEST(ScreenTextNormalizer, DarkTextRightBelowADarkBarStaysText) {
    // A dark toolbar above a white page whose first line starts a few pixels below it, in the same
    // cells as the bar's edge: the text's level is near the bar's, yet it is the page's text.
    PixelImage page = pageOf(300, 120, {{0, 0, 300, 40, 36, 36}, {0, 40, 300, 120, 255, 36}});
    for (int y = 44; y < 52; ++y)
        for (int x = 0; x < 300; ++x)
            page.row(y)[x] = (x % 5 < 2 && x >= 20 && x < 280) ? 40 : 255;
    PixelImage normalized = normalizedForRecognition(page);
    for (int y = 44; y < 52; ++y)
        for (int x = 20; x < 280; x += 5)
            ASSERT_LT(at(normalized, x, y), 60) << x << "," << y;
    for (int x = 0; x < 300; ++x) // the bar and its edge hold no ink
        for (int y = 0; y < 42; ++y)
            ASSERT_GT(at(normalized, x, y), 200) << x << "," << y;
}

TEST(ScreenTextNormalizer, AFrameLighterThanThePageBesideADarkDesktopHoldsNoInk) {
    // A dark desktop, a white window frame 12 px wide, and a light grey page whose text starts right
    // after the frame: the frame is far lighter than the page's level that its cells measure.
    PixelImage page = pageOf(300, 120, {{0, 0, 100, 120, 60, 60}, {112, 0, 300, 120, 200, 30}});
    for (int y = 0; y < 120; ++y)
        for (int x = 100; x < 112; ++x)
            page.row(y)[x] = 250;
    PixelImage normalized = normalizedForRecognition(page);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 125; ++x)
            ASSERT_GT(at(normalized, x, y), 200) << x << "," << y;
    EXPECT_LT(at(normalized, 135, 25), 60); // the page's text
}

TEST(ScreenTextNormalizer, FlatAreasAndGentleGradientsBecomeWhite) {
    PixelImage page = PixelImage::blank(200, 50, PixelImage::Format::grey8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            page.row(y)[x] = static_cast<std::uint8_t>(60 + x / 10);
    PixelImage normalized = normalizedForRecognition(page);
    for (std::uint8_t value : normalized.bytes)
        ASSERT_EQ(value, 255);
}

TEST(ScreenTextNormalizer, GreyPixelsOfAPartOfAColourImageCountTransparencyAsWhite) {
    PixelImage image = PixelImage::blank(4, 2, PixelImage::Format::rgba8Premultiplied);
    std::uint8_t* pixel = image.row(1) + 2 * 4;
    pixel[0] = 0, pixel[1] = 0, pixel[2] = 0, pixel[3] = 255; // opaque black at (2, 1)
    PixelImage grey = greyPixels(image, 1, 0, 4, 2);
    ASSERT_EQ(grey.width, 3);
    ASSERT_EQ(grey.height, 2);
    EXPECT_EQ(at(grey, 0, 0), 255); // transparent
    EXPECT_EQ(at(grey, 1, 1), 0);
}

} // namespace
} // namespace norvale
