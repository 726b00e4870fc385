// Strongly coloured pixels counted by hue in sixths of the wheel, where their right neighbour shares it.
#include "platform/textrecognition/ColourPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace norvale {
namespace {

// A pixel whose brightest and darkest channels lie this far apart is of a strong colour.
constexpr int strongColourSpread = 128;
// Each of the two colours covers at least this share of the box, and two pixel pairs.
constexpr double colourAreaShare = 0.025;
constexpr int fewestColourPairs = 2;

// The sixth of the colour wheel a premultiplied pixel's hue lies in, centred on red (0), yellow,
// green, cyan, blue and magenta (5); -1 for a pixel of no strong colour.
int hueSixth(const std::uint8_t* pixel) {
    const int background = 255 - pixel[3]; // over white
    const int red = std::min(255, pixel[0] + background), green = std::min(255, pixel[1] + background),
              blue = std::min(255, pixel[2] + background);
    const int brightest = std::max({red, green, blue}), darkest = std::min({red, green, blue});
    const int spread = brightest - darkest;
    if (spread < strongColourSpread)
        return -1;
    double hue = 0; // degrees
    if (brightest == red)
        hue = 60.0 * (green - blue) / spread;
    else if (brightest == green)
        hue = 120.0 + 60.0 * (blue - red) / spread;
    else
        hue = 240.0 + 60.0 * (red - green) / spread;
    return static_cast<int>(std::floor((hue + 30.0 + 360.0) / 60.0)) % 6;
}

} // namespace

bool holdsAColourPicture(const PixelImage& image, const Rect& box) {
    if (image.format != PixelImage::Format::rgba8Premultiplied || !image.isValid())
        return false;
    const int left = std::clamp(static_cast<int>(std::floor(box.minX())), 0, image.width);
    const int right = std::clamp(static_cast<int>(std::ceil(box.maxX())), 0, image.width);
    const int top = std::clamp(static_cast<int>(std::floor(box.minY())), 0, image.height);
    const int bottom = std::clamp(static_cast<int>(std::ceil(box.maxY())), 0, image.height);
    if (right - left < 2 || bottom <= top)
        return false;
    std::array<int, 6> pairs{};
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = image.row(y);
        int previous = hueSixth(row + static_cast<std::size_t>(left) * 4);
        for (int x = left + 1; x < right; ++x) {
            const int hue = hueSixth(row + static_cast<std::size_t>(x) * 4);
            if (hue >= 0 && hue == previous)
                ++pairs[static_cast<std::size_t>(hue)];
            previous = hue;
        }
    }
    const double fewest = std::max<double>(fewestColourPairs, colourAreaShare * (right - left) * (bottom - top));
    for (int a = 0; a < 6; ++a)
        for (int b = a + 2; b < 6; ++b)
            if (b - a != 5 && pairs[static_cast<std::size_t>(a)] >= fewest &&
                pairs[static_cast<std::size_t>(b)] >= fewest)
                return true;
    return false;
}

} // namespace norvale
