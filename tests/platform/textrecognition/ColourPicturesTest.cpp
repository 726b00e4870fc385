// Icons of several colours told from text in one colour, its smoothing and fringes included.
#include "platform/textrecognition/ColourPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace norvale {
namespace {

using RGB = std::array<std::uint8_t, 3>;

constexpr RGB blue{1, 170, 222}, cyan{40, 230, 230}, yellow{240, 210, 24}, red{200, 30, 30}, green{30, 160, 60},
    orange{255, 160, 40}, darkBlue{30, 60, 200};

// A block [left, right) × [top, bottom) of one colour.
struct Block {
    int left, top, right, bottom;
    RGB colour;
};

// A 16 × 16 white image with the blocks painted on it, opaque.
PixelImage imageOf(const std::vector<Block>& blocks) {
    PixelImage image = PixelImage::blank(16, 16, PixelImage::Format::rgba8Premultiplied);
    // This sets alpha to 255 as well, so the blocks below need to write only three of each pixel's
    // four bytes. At full alpha the premultiplied values equal the plain colours.
    std::fill(image.bytes.begin(), image.bytes.end(), std::uint8_t(255));
    // Later blocks paint over earlier ones, and nothing clips them, so their edges must stay
    // within 0 to 16.
    for (const Block& block : blocks)
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
                std::copy(block.colour.begin(), block.colour.end(), image.row(y) + x * 4);
    return image;
}

TEST(ColourPictures, TellsPicturesOfSeveralColoursFromTextInOne) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        bool picture;
    };
    // Neither a second colour nor its area is enough alone. The pencil's 3 × 7 yellow pixels
    // beside the 12 × 4 blue band make a picture. The fringes have 12 pixels each but are one
    // pixel wide, the specks have only two pixels of each colour, and blue beside cyan counts as
    // one gradient.
    const std::vector<Case> cases = {
        {"an editor's icon: a blue band and a yellow pencil", {{2, 2, 14, 6, blue}, {6, 7, 9, 14, yellow}}, true},
        {"a red and green icon", {{2, 2, 8, 14, red}, {9, 2, 14, 14, green}}, true},
        {"a blue letter", {{4, 2, 6, 14, darkBlue}, {6, 12, 11, 14, darkBlue}}, false},
        {"a badge of one colour", {{1, 3, 15, 13, green}}, false},
        {"a gradient from blue to cyan", {{1, 3, 8, 13, blue}, {8, 3, 15, 13, cyan}}, false},
        {"a black letter's colour fringes, a pixel wide",
         {{4, 2, 5, 14, orange}, {5, 2, 7, 14, {0, 0, 0}}, {7, 2, 8, 14, darkBlue}},
         false},
        {"specks of two colours", {{2, 2, 3, 3, red}, {3, 2, 4, 3, red}, {8, 8, 10, 9, green}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(holdsAColourPicture(imageOf(c.blocks), {0, 0, 16, 16}), c.picture) << c.what;
}

TEST(ColourPictures, LooksOnlyInsideTheBoxAndNeverAtGrey) {
    // The band fills rows 2 to 5 and the pencil rows 7 to 13, so a box that ends at row 6 holds
    // one colour and the whole image two.
    const PixelImage icon = imageOf({{2, 2, 14, 6, blue}, {6, 7, 9, 14, yellow}});
    EXPECT_FALSE(holdsAColourPicture(icon, {0, 0, 16, 6}));   // the blue band alone
    EXPECT_TRUE(holdsAColourPicture(icon, {-4, -4, 40, 40})); // clamped to the image
    // A grey8 image has one byte per pixel and no colours to tell apart, so the answer is false
    // whatever its pixels hold.
    PixelImage grey = PixelImage::blank(16, 16, PixelImage::Format::grey8);
    EXPECT_FALSE(holdsAColourPicture(grey, {0, 0, 16, 16}));
}

} // namespace
} // namespace norvale
