#include "platform/textrecognition/LineInkReach.h"

#include "platform/textlines/RowOverlapJoin.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace norvale {
namespace {

constexpr double blankRunInLineHeights = 0.5;
constexpr double farthestInLineHeights = 2.0;
constexpr double shortestLineInLineHeights = 2.0;
// The rows looked at: the box without this share of its height at the top and at the bottom, where a
// rule or a bar's edge may run along the line.
constexpr double edgeRowsShare = 0.25;

// The rows of a line that are looked at: its middle rows [top, bottom), and the rows right above and
// below its box (-1 where the page ends).
struct LineRows {
    int top, bottom, above, below;
};

bool inked(const PixelImage& page, int y, int x) {
    return y >= 0 && page.row(y)[x] < normalizedInkLevel;
}

// The column after the last one that ink reaches going right from column `start`, or `start` when
// none does. A column inked right above and below the line's box is a frame or a pane's border,
// which no letter reaches: the line ends before it.
int inkReach(const PixelImage& page, int start, const LineRows& rows, double height) {
    const int blankLimit = std::max(1, static_cast<int>(std::ceil(blankRunInLineHeights * height)));
    const int farthest = static_cast<int>(std::ceil(farthestInLineHeights * height));
    int reach = start, blank = 0;
    for (int x = start; x < page.width && x - start < farthest && blank < blankLimit; ++x) {
        if (inked(page, rows.above, x) && inked(page, rows.below, x))
            break;
        bool ink = false;
        for (int y = rows.top; y < rows.bottom && !ink; ++y)
            ink = inked(page, y, x);
        if (ink) {
            reach = x + 1;
            blank = 0;
        } else {
            ++blank;
        }
    }
    return reach;
}

} // namespace

void reachAlongTheirInk(std::vector<FoundLine>& lines, const PixelImage& page) {
    if (page.format != PixelImage::Format::grey8 || !page.isValid())
        return;
    for (FoundLine& line : lines) {
        Rect& box = line.box;
        // An icon or a button's mark is no line of text to widen.
        if (box.width < shortestLineInLineHeights * box.height)
            continue;
        const int top =
            std::clamp(static_cast<int>(std::lround(box.minY() + edgeRowsShare * box.height)), 0, page.height);
        if (top >= page.height)
            continue;
        const int bottom =
            std::clamp(static_cast<int>(std::lround(box.maxY() - edgeRowsShare * box.height)), top + 1, page.height);
        const int above = static_cast<int>(std::floor(box.minY())) - 1;
        const int below = static_cast<int>(std::ceil(box.maxY()));
        const LineRows rows{top, bottom, above >= 0 && above < page.height ? above : -1,
                            below >= 0 && below < page.height ? below : -1};
        const int right = inkReach(page, static_cast<int>(std::ceil(box.maxX())), rows, box.height);
        box.width = std::max(box.maxX(), double(right)) - box.minX();
    }
    // Lines of one row that now overlap are one line.
    joinOverlappingLinesOfARow(lines, [](const FoundLine& first, const FoundLine& other) {
        const FoundLine& last = other.box.maxX() >= first.box.maxX() ? other : first;
        FoundLine line = first;
        line.box = first.box.united(other.box);
        line.hasBaseline = first.hasBaseline && other.hasBaseline;
        line.baselineEnd = last.baselineEnd;
        return line;
    });
}

} // namespace norvale
