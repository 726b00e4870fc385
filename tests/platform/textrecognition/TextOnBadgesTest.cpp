// Light text on small badges, which a page's polarity leaves as solid blots, turned dark on light.
#include "platform/textrecognition/TextOnBadges.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvale {
namespace {

struct Shape {
    const char* what;
    int width, height; // of the blot, at (20, 20) on a white page
    std::uint8_t fill; // the blot's level (0: solid ink), rising by `gradient` a row
    int gradient;
    int strokeRows;    // white strokes down the middle of the blot, this many rows high (0: none)
    int strokeWidth;   // each stroke's width, one every 5 pixels
    bool turned;
};

TEST(TextOnBadges, OnlyTheLettersOfASolidBadgeAsHighAsALineTurnDark) {
    const Shape shapes[] = {
        {"a badge of light text", 60, 20, 0, 0, 12, 2, true},
        {"a coloured badge in a line made dark on white", 60, 20, 110, 0, 12, 2, true},
        {"a bar that the page's polarity left half made", 60, 20, 40, 6, 12, 2, false},
        {"an outlined glyph, mostly its inside", 30, 30, 0, 0, 26, 4, false},
        {"a solid icon without letters", 20, 20, 0, 0, 0, 0, false},
        {"a large panel, an area of its own", 200, 90, 0, 0, 60, 2, false},
    };
    for (const Shape& s : shapes) {
        PixelImage page = PixelImage::blank(s.width + 40, s.height + 40, PixelImage::Format::grey8);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const bool inBlot = x >= 20 && x < 20 + s.width && y >= 20 && y < 20 + s.height;
                const int strokeTop = 20 + (s.height - s.strokeRows) / 2;
                const bool stroke = inBlot && y >= strokeTop && y < strokeTop + s.strokeRows && x >= 24 &&
                                    x < 16 + s.width && (x - 24) % 5 < s.strokeWidth;
                page.row(y)[x] = stroke || !inBlot ? 255 : static_cast<std::uint8_t>(s.fill + s.gradient * (y - 20));
            }
        const PixelImage before = page;
        turnTextOnBadgesDark(page);
        if (!s.turned) {
            EXPECT_EQ(page.bytes, before.bytes) << s.what;
            continue;
        }
        const int strokeY = 20 + s.height / 2;
        EXPECT_LT(page.row(strokeY)[24], 100) << s.what << ": a letter's stroke";
        EXPECT_GT(page.row(strokeY)[22], 200) << s.what << ": the badge";
        EXPECT_EQ(page.row(5)[5], 255) << s.what << ": the page around";
    }
}

} // namespace
} // namespace norvale
