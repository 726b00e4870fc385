// Tinted bars with light text found among a screen's other bands: frames, pages, dark panes.
#include "platform/textrecognition/LightTextBars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvale {
namespace {

// A band [left, right) × [top, bottom) of level `fill` holding strokes of level `ink` (none when
// equal) on its middle rows.
struct Band {
    // Right and bottom are exclusive edges, while the expected Rects hold a width and a height:
    // the band 50, 40, 350, 60 is the bar 50, 40, 300, 20.
    int left, top, right, bottom;
    std::uint8_t fill, ink;
};

// Bands are painted in order over the desktop level, so a later band covers an earlier one where
// they overlap.
PixelImage screenOf(std::uint8_t desktop, const std::vector<Band>& bands) {
    PixelImage screen = PixelImage::blank(400, 200, PixelImage::Format::grey8);
    std::fill(screen.bytes.begin(), screen.bytes.end(), desktop);
    for (const Band& band : bands)
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x) {
                // The strokes keep 5 rows clear above and below and stand on every fourth column.
                // A band from x = 50 and y = 40 to y = 60 gets them on rows 45 to 54, at x = 112,
                // 116 and so on up to 188.
                const bool stroke = y >= band.top + 5 && y < band.bottom - 5 && x >= band.left + 60 &&
                                    x < band.left + 140 && x % 4 == 0;
                screen.row(y)[x] = stroke ? band.ink : band.fill;
            }
    return screen;
}

struct BarCase {
    const char* what;
    std::uint8_t desktop;
    std::vector<Band> bands;
    // Compared as a whole vector, so order and exact edges count; an empty list means that no band
    // may be reported.
    std::vector<Rect> bars;
};

TEST(LightTextBars, FindsLightTextOnMidToneBarsOnly) {
    // The refused bands each change one thing about the bar: its ink is darker than its fill, its
    // fill is dark (40), it is 50 pixels wide, or it is 80 rows high.
    const BarCase cases[] = {
        {"a tinted title bar over a light window, on a blue desktop",
         120,
         {{50, 40, 350, 60, 175, 255}, {50, 60, 350, 180, 245, 245}},
         {{50, 40, 300, 20}}},
        {"the same bar on a black desktop",
         0,
         {{50, 40, 350, 60, 175, 255}, {50, 60, 350, 180, 245, 245}},
         {{50, 40, 300, 20}}},
        {"a selected row: white on blue inside a white list", 255, {{20, 80, 380, 102, 110, 250}}, {{20, 80, 360, 22}}},
        {"a page's header along the image's top edge", 245, {{0, 0, 400, 22, 110, 250}}, {{0, 0, 400, 22}}},
        {"a status bar along the image's bottom edge", 245, {{0, 178, 400, 200, 110, 250}}, {{0, 178, 400, 22}}},
        {"dark text on a mid-tone bar", 245, {{50, 40, 350, 60, 175, 20}}, {}},
        {"light text on a dark theme's bar", 245, {{50, 40, 350, 60, 40, 220}}, {}},
        {"a bar too narrow for a line", 245, {{50, 40, 100, 60, 175, 255}}, {}},
        {"a band too high for a bar", 245, {{50, 40, 350, 120, 175, 255}}, {}},
        {"a plain page", 245, {}, {}},
    };
    for (const BarCase& c : cases) {
        std::vector<Rect> bars = lightTextBars(screenOf(c.desktop, c.bands));
        EXPECT_EQ(bars, c.bars) << c.what;
    }
}

TEST(LightTextBars, FindsNothingInAColourImage) {
    // Same size as the grey screens but in four-channel pixels, for which the answer must be an
    // empty list.
    PixelImage screen = PixelImage::blank(400, 200, PixelImage::Format::rgba8Premultiplied);
    EXPECT_TRUE(lightTextBars(screen).empty());
}

} // namespace
} // namespace norvale
