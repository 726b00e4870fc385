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

struct Band {
    int top = 0, bottom = 0; // rows [top, bottom)
    int widestRow = 0;       // the most ink pixels on one of its rows
};

} // namespace

Rect inkTightRows(const PixelImage& page, const Rect& box) {
    if (page.format != PixelImage::Format::grey8 || !page.isValid())
        return box;
    const int left = std::clamp(static_cast<int>(std::floor(box.minX())), 0, page.width);
    const int right = std::clamp(static_cast<int>(std::ceil(box.maxX())), 0, page.width);
    const int top = std::clamp(static_cast<int>(std::floor(box.minY())), 0, page.height);
    const int bottom = std::clamp(static_cast<int>(std::ceil(box.maxY())), 0, page.height);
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

} // namespace norvale
