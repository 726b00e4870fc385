// Rows counted by their ink, grouped into bands separated by blank rows.
#include "platform/textrecognition/LineInkRows.h"

#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace norvale {
namespace {

constexpr double ruleHeightShare = 0.25;
constexpr int lowestRule = 2;
constexpr double ruleWidthShare = 0.7;

// A band of letters is at least this many rows high.
constexpr int lowestLetters = 5;

// A box grows at most this share of its height past either edge to take in the strokes it cuts.
constexpr double cutStrokeReach = 0.25;

struct Band {
    int top = 0, bottom = 0; // rows [top, bottom)
    int widestRow = 0;       // the most ink pixels on one of its rows
    int left = 0, right = 0; // its first and last inked columns
};

// The pixels [left, right) × [top, bottom) of the page that `box` covers.
struct PixelSpan {
    int left, top, right, bottom;
};

PixelSpan pixelsOf(const Rect& box, const PixelImage& page) {
    return {std::clamp(static_cast<int>(std::floor(box.minX())), 0, page.width),
            std::clamp(static_cast<int>(std::floor(box.minY())), 0, page.height),
            std::clamp(static_cast<int>(std::ceil(box.maxX())), 0, page.width),
            std::clamp(static_cast<int>(std::ceil(box.maxY())), 0, page.height)};
}

} // namespace

Rect withTheStrokesItCuts(const PixelImage& page, const Rect& box) {
    if (page.format != PixelImage::Format::grey8 || !page.isValid())
        return box;
    auto [left, top, right, bottom] = pixelsOf(box, page);
    if (bottom <= top || right <= left)
        return box;
    const int reach = static_cast<int>(cutStrokeReach * (bottom - top));
    // The rows of cut strokes past an edge (step −1 up, +1 down): rows whose ink touches the ink of the
    // row before, up to the first that holds none. None unless such a row ends them within reach (lines
    // set close together, each touching the next, are not grown into each other), and none through a
    // rule (the edge of a bar right above the line).
    auto cutRows = [&](int edge, int step) {
        std::vector<bool> inked(static_cast<std::size_t>(right - left)), next(inked.size());
        auto inkedIn = [&](int y, std::vector<bool>& columns) {
            int count = 0;
            for (int x = left; x < right; ++x)
                count += (columns[static_cast<std::size_t>(x - left)] = page.row(y)[x] < normalizedInkLevel) ? 1 : 0;
            return count;
        };
        if (inkedIn(edge, inked) == 0)
            return 0;
        for (int rows = 0; rows <= reach; ++rows) {
            const int y = edge + step * (rows + 1);
            if (y < 0 || y >= page.height)
                return rows;
            if (inkedIn(y, next) > ruleWidthShare * (right - left))
                return 0;
            bool touches = false;
            for (std::size_t x = 0; x < next.size() && !touches; ++x)
                touches = next[x] && (inked[x] || (x > 0 && inked[x - 1]) || (x + 1 < inked.size() && inked[x + 1]));
            if (!touches)
                return rows;
            inked.swap(next);
        }
        return 0;
    };
    const int above = cutRows(top, -1), below = cutRows(bottom - 1, 1);
    top -= above;
    bottom += below;
    return {box.minX(), std::min(box.minY(), double(top)), box.width,
            std::max(box.maxY(), double(bottom)) - std::min(box.minY(), double(top))};
}

Rect inkTightRows(const PixelImage& page, const Rect& box) {
    if (page.format != PixelImage::Format::grey8 || !page.isValid())
        return box;
    const auto [left, top, right, bottom] = pixelsOf(box, page);
    std::vector<Band> bands;
    bool open = false;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = page.row(y);
        const int ink = static_cast<int>(
            std::count_if(row + left, row + right, [](std::uint8_t v) { return v < normalizedInkLevel; }));
        if (ink == 0) {
            open = false;
            continue;
        }
        if (!open)
            bands.push_back({y, y, 0});
        open = true;
        bands.back().bottom = y + 1;
        bands.back().widestRow = std::max(bands.back().widestRow, ink);
    }
    if (bands.empty())
        return box;
    int textHeight = 0;
    for (const Band& band : bands)
        textHeight = std::max(textHeight, band.bottom - band.top);
    auto isRule = [&](const Band& band) {
        return band.bottom - band.top <= std::max<double>(lowestRule, ruleHeightShare * textHeight) &&
               band.widestRow >= ruleWidthShare * (right - left);
    };
    std::size_t first = 0, end = bands.size();
    while (end - first >= 2 && isRule(bands[first]))
        ++first;
    while (end - first >= 2 && isRule(bands[end - 1]))
        --end;
    return {box.minX(), double(bands[first].top), box.width, double(bands[end - 1].bottom - bands[first].top)};
}

std::vector<Rect> linesOneAboveAnother(const PixelImage& page, const Rect& box) {
    if (page.format != PixelImage::Format::grey8 || !page.isValid())
        return {box};
    const auto [left, top, right, bottom] = pixelsOf(box, page);
    if (bottom - top < 2 * lowestLetters + 1)
        return {box}; // too low for two lines
    const int width = right - left;
    auto blank = [&, top = top](const std::vector<int>& ink, int y) {
        return ink[static_cast<std::size_t>(y - top)] <= std::max(1, width / 50);
    };
    std::vector<int> ink;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = page.row(y);
        ink.push_back(static_cast<int>(
            std::count_if(row + left, row + right, [](std::uint8_t v) { return v < normalizedInkLevel; })));
    }
    std::vector<Band> letters;
    for (int y = top; y < bottom;) {
        if (blank(ink, y)) {
            ++y;
            continue;
        }
        Band band{y, y, 0};
        for (; y < bottom && !blank(ink, y); ++y)
            band.widestRow = std::max(band.widestRow, ink[static_cast<std::size_t>(y - top)]);
        band.bottom = y;
        if (band.bottom - band.top < lowestLetters || band.widestRow * 20 < width)
            continue;
        band.left = right;
        band.right = left;
        for (int row = band.top; row < band.bottom; ++row)
            for (int x = left; x < right; ++x)
                if (page.row(row)[x] < normalizedInkLevel) {
                    band.left = std::min(band.left, x);
                    band.right = std::max(band.right, x);
                }
        letters.push_back(band);
    }
    std::vector<Rect> lines;
    double from = box.minY();
    for (std::size_t i = 1; i < letters.size(); ++i) {
        const int upper = letters[i - 1].bottom - letters[i - 1].top, lower = letters[i].bottom - letters[i].top;
        if (std::max(upper, lower) > 2.5 * std::min(upper, lower))
            continue; // a mark above or below the letters, or a stroke of a large character
        if (letters[i - 1].right - letters[i - 1].left + 1 < 3 * upper ||
            letters[i].right - letters[i].left + 1 < 3 * lower)
            continue; // the parts of an icon or of a character or two, no lines
        // The middle of the longest blank run between the two.
        int cut = 0, run = 0, longest = 0;
        for (int y = letters[i - 1].bottom; y < letters[i].top; ++y) {
            run = blank(ink, y) ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                cut = y + 1 - (run + 1) / 2;
            }
        }
        if (longest == 0 || longest >= std::min(upper, lower))
            continue;
        // The upper and lower parts of the same characters (Han and Hangul ones often have a blank row
        // or two between them) begin and end together, close above each other; lines of a listing may
        // begin and end together too, but stand further apart.
        const int reach = std::max(upper, lower);
        if (std::abs(letters[i - 1].left - letters[i].left) <= reach &&
            std::abs(letters[i - 1].right - letters[i].right) <= reach && 10 * longest <= 3 * std::min(upper, lower))
            continue;
        lines.push_back({box.minX(), from, box.width, cut - from});
        from = cut;
    }
    if (lines.empty())
        return {box};
    lines.push_back({box.minX(), from, box.width, box.maxY() - from});
    // Ink set apart from the first and last lines by more blank rows than they are high (a window's
    // edge below a terminal's last line) is none of theirs.
    auto reach = [&, top = top, bottom = bottom](const Band& band, int step) {
        const int height = band.bottom - band.top;
        int y = step < 0 ? band.top : band.bottom - 1, edge = y, run = 0;
        for (y += step; y >= top && y < bottom && run < height; y += step) {
            run = blank(ink, y) ? run + 1 : 0;
            if (run == 0)
                edge = y;
        }
        return edge;
    };
    const double first = reach(letters.front(), -1), last = reach(letters.back(), 1) + 1;
    lines.front() = {box.minX(), first, box.width, lines.front().maxY() - first};
    lines.back() = {box.minX(), lines.back().minY(), box.width, last - lines.back().minY()};
    return lines;
}

} // namespace norvale
