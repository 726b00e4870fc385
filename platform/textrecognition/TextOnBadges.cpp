#include "platform/textrecognition/TextOnBadges.h"

#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cstdint>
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
// A badge's fill is solid ink: this share of its pixels at most solidInk (a bar that the page's
// polarity left half made, with a gradient and letters both darker and lighter, is not a badge).
constexpr double solidShare = 0.8;
constexpr std::uint8_t solidInk = 48;
// The holes (the letters) are at most this share of the blot with its holes: the inside of a large
// outlined glyph ("口") is more.
constexpr double largestLetterShare = 0.45;

struct Blot {
    int left, top, right, bottom; // inclusive
    std::vector<int> pixels;
};

} // namespace

void turnTextOnBadgesDark(PixelImage& page) {
    const int width = page.width, height = page.height;
    auto isInk = [&](int at) { return page.row(at / width)[at % width] < normalizedInkLevel; };
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) * height, 0);
    std::vector<int> open, members;
    std::vector<Blot> blots;
    for (int start = 0; start < width * height; ++start) {
        if (seen[static_cast<std::size_t>(start)] != 0 || !isInk(start))
            continue;
        Blot blot{width, height, -1, -1, {}};
        members.clear();
        open.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!open.empty()) {
            const int at = open.back();
            open.pop_back();
            members.push_back(at);
            const int x = at % width, y = at / width;
            blot.left = std::min(blot.left, x), blot.right = std::max(blot.right, x);
            blot.top = std::min(blot.top, y), blot.bottom = std::max(blot.bottom, y);
            for (const int next : {x > 0 ? at - 1 : -1, x + 1 < width ? at + 1 : -1, y > 0 ? at - width : -1,
                                   y + 1 < height ? at + width : -1})
                if (next >= 0 && seen[static_cast<std::size_t>(next)] == 0 && isInk(next)) {
                    seen[static_cast<std::size_t>(next)] = 1;
                    open.push_back(next);
                }
        }
        const int blotHeight = blot.bottom - blot.top + 1, blotWidth = blot.right - blot.left + 1;
        if (blotHeight >= lowestBadge && blotHeight <= highestBadge && blotWidth >= blotHeight &&
            blotWidth <= longestBadge * blotHeight &&
            double(members.size()) >= (1 - largestLetterShare) * badgeFilling * blotWidth * blotHeight) {
            blot.pixels = members;
            blots.push_back(std::move(blot));
        }
    }
    for (const Blot& blot : blots) {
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
        const auto solid = std::count_if(blot.pixels.begin(), blot.pixels.end(),
                                         [&](int at) { return page.row(at / width)[at % width] <= solidInk; });
        if (double(solid) < solidShare * double(blot.pixels.size()))
            continue;
        if (holes == 0 || filled < badgeFilling * boxWidth * boxHeight || double(holes) > largestLetterShare * filled)
            continue;
        for (int y = 0; y < boxHeight; ++y) {
            std::uint8_t* row = page.row(blot.top + y) + blot.left;
            for (int x = 0; x < boxWidth; ++x)
                if (outside[static_cast<std::size_t>(y) * boxWidth + x] == 0)
                    row[x] = static_cast<std::uint8_t>(255 - row[x]);
        }
    }
}

} // namespace norvale
