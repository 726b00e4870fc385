#include "platform/textrecognition/TextOnBadges.h"

#include "platform/textrecognition/InkPieces.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace norvale {

namespace {

// A badge is at least this many pixels high (the smallest text with a little room around it) and at
// most this many (larger buttons and bars are areas of their own for the page's polarity).
constexpr int lowestBadge = 12;
constexpr int highestBadge = 64;
// And at most this many times as long as it is high: a bar across a window (a title bar) is not a
// badge; the bars of light text are found on their own.
constexpr int longestBadge = 12;
// The blot and its holes fill at least this share of the blot's box: a rounded rectangle does, a
// glyph does not.
constexpr double badgeFilling = 0.8;
// A badge's fill is flat: this share of its pixels within flatSpread of its median level (a bar
// that the page's polarity left half made, with a gradient and letters both darker and lighter, is
// not a badge). On a page the fill is solid ink; in a line made dark on white against its letters'
// ink, a coloured badge beside them is grey.
constexpr double flatShare = 0.8;
constexpr int flatSpread = 32;
// The holes (the letters) are at most this share of the blot with its holes: the inside of a large
// outlined glyph ("口") is more.
constexpr double largestLetterShare = 0.45;
// The smoothed rim round a badge reaches this many pixels past its ink.
constexpr int rimWidth = 3;

struct Blot {
    int left, top, right, bottom; // inclusive
    std::vector<int> pixels;
};

} // namespace

bool turnTextOnBadgesDark(PixelImage& page) {
    bool turned = false;
    const int width = page.width, height = page.height;
    std::vector<Blot> blots;
    forEachInkPiece(page, normalizedInkLevel, PieceJoin::sides, [&](const std::vector<int>& piece) {
        Blot blot{width, height, -1, -1, {}};
        for (int at : piece) {
            const int x = at % width, y = at / width;
            blot.left = std::min(blot.left, x), blot.right = std::max(blot.right, x);
            blot.top = std::min(blot.top, y), blot.bottom = std::max(blot.bottom, y);
        }
        const int blotHeight = blot.bottom - blot.top + 1, blotWidth = blot.right - blot.left + 1;
        if (blotHeight >= lowestBadge && blotHeight <= highestBadge && blotWidth >= blotHeight &&
            blotWidth <= longestBadge * blotHeight &&
            double(piece.size()) >= (1 - largestLetterShare) * badgeFilling * blotWidth * blotHeight) {
            blot.pixels = piece;
            blots.push_back(std::move(blot));
        }
    });
    std::vector<int> open;
    for (const Blot& blot : blots) {
        std::vector<std::uint8_t> levels;
        levels.reserve(blot.pixels.size());
        for (int at : blot.pixels)
            levels.push_back(page.row(at / width)[at % width]);
        auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
        std::nth_element(levels.begin(), middle, levels.end());
        const int fill = *middle;
        const auto flat = std::count_if(levels.begin(), levels.end(),
                                        [&](std::uint8_t level) { return std::abs(level - fill) <= flatSpread; });
        if (double(flat) < flatShare * double(levels.size()))
            continue;
        // What of the box the outside reaches, from the box's edge round the blot; the rest of the
        // box that is not the blot is its holes.
        const int boxWidth = blot.right - blot.left + 1, boxHeight = blot.bottom - blot.top + 1;
        std::vector<std::uint8_t> inBlot(static_cast<std::size_t>(boxWidth) * boxHeight, 0);
        for (int at : blot.pixels)
            inBlot[static_cast<std::size_t>(at / width - blot.top) * boxWidth + (at % width - blot.left)] = 1;
        std::vector<std::uint8_t> outside(inBlot.size(), 0);
        auto reach = [&](int x, int y) {
            const std::size_t at = static_cast<std::size_t>(y) * boxWidth + x;
            if (inBlot[at] == 0 && outside[at] == 0)
                outside[at] = 1, open.push_back(static_cast<int>(at));
        };
        for (int x = 0; x < boxWidth; ++x)
            reach(x, 0), reach(x, boxHeight - 1);
        for (int y = 0; y < boxHeight; ++y)
            reach(0, y), reach(boxWidth - 1, y);
        while (!open.empty()) {
            const int at = open.back();
            open.pop_back();
            const int x = at % boxWidth, y = at / boxWidth;
            if (x > 0)
                reach(x - 1, y);
            if (x + 1 < boxWidth)
                reach(x + 1, y);
            if (y > 0)
                reach(x, y - 1);
            if (y + 1 < boxHeight)
                reach(x, y + 1);
        }
        std::size_t holes = 0;
        for (std::size_t at = 0; at < inBlot.size(); ++at)
            holes += inBlot[at] == 0 && outside[at] == 0 ? 1 : 0;
        const double filled = double(blot.pixels.size() + holes);
        if (holes == 0 || filled < badgeFilling * boxWidth * boxHeight || double(holes) > largestLetterShare * filled)
            continue;
        // The smoothed rim of the badge, inside and out, is page: left as it is, a pill's rounded
        // ends read as brackets round its text.
        auto isOutside = [&](int x, int y) {
            return x < blot.left || x > blot.right || y < blot.top || y > blot.bottom ||
                   outside[static_cast<std::size_t>(y - blot.top) * boxWidth + (x - blot.left)] != 0;
        };
        std::vector<int> rim;
        for (int at : blot.pixels) {
            const int x = at % width, y = at / width;
            bool edge = false;
            for (int ny = std::max(0, y - rimWidth); ny <= std::min(height - 1, y + rimWidth); ++ny)
                for (int nx = std::max(0, x - rimWidth); nx <= std::min(width - 1, x + rimWidth); ++nx)
                    if (isOutside(nx, ny)) {
                        rim.push_back(ny * width + nx);
                        edge = edge || (std::abs(nx - x) <= 1 && std::abs(ny - y) <= 1);
                    }
            if (edge)
                rim.push_back(at);
        }
        for (int y = 0; y < boxHeight; ++y) {
            std::uint8_t* row = page.row(blot.top + y) + blot.left;
            for (int x = 0; x < boxWidth; ++x)
                if (outside[static_cast<std::size_t>(y) * boxWidth + x] == 0)
                    row[x] = static_cast<std::uint8_t>(std::clamp(255 - (row[x] - fill) * 255 / (255 - fill), 0, 255));
        }
        for (int at : rim)
            page.row(at / width)[at % width] = 255;
        turned = true;
    }
    return turned;
}

} // namespace norvale
