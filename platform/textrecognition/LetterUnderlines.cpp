#include "platform/textrecognition/LetterUnderlines.h"

#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace norvale {
namespace {

constexpr std::uint8_t darkBelow = 128;
// An underline one pixel thick, scaled up, is lighter than the letters: it is taken from this level.
constexpr std::uint8_t underlineBelow = 200;
// One of an underline's rows is ink (see normalizedInkLevel) along darkStrokeShare of it.
constexpr double darkStrokeShare = 0.6;
// An underline lies within this share of the text's height below the baseline, is at least
// shortestUnderline text heights long and at most thickestUnderline text heights (or three rows) thick,
// as a line image scaled up blurs it; the rows right below it are blank over all but blankBelowShare of
// its columns.
constexpr double underlineDepth = 0.2;
constexpr double shortestUnderline = 0.35;
constexpr double thickestUnderline = 0.25;
constexpr double blankBelowShare = 0.8;

} // namespace

std::optional<PixelImage> withoutLetterUnderlines(const PixelImage& line,
                                                  const std::vector<std::pair<double, double>>& hooked) {
    if (line.format != PixelImage::Format::grey8 || !line.isValid())
        return std::nullopt;
    auto inked = [&](int x, int y) { return y >= 0 && y < line.height && line.row(y)[x] < darkBelow; };
    auto marked = [&](int x, int y) { return y >= 0 && y < line.height && line.row(y)[x] < underlineBelow; };
    // The baseline: the row that most inked columns end on.
    std::map<int, int> ends;
    int top = line.height;
    for (int x = 0; x < line.width; ++x) {
        int bottom = -1;
        for (int y = 0; y < line.height; ++y)
            if (inked(x, y))
                top = std::min(top, y), bottom = y;
        if (bottom >= 0)
            ++ends[bottom];
    }
    if (ends.empty())
        return std::nullopt;
    const int baseline = std::max_element(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first;
    const int textHeight = baseline - top + 1;
    const int depth = std::max(2, static_cast<int>(underlineDepth * textHeight + 0.5));
    const int shortest = std::max(3, static_cast<int>(shortestUnderline * textHeight + 0.5));
    const int thickest = std::max(3, static_cast<int>(thickestUnderline * textHeight + 0.5));
    std::optional<PixelImage> cleaned;
    for (int y = baseline + 1; y <= baseline + depth && y < line.height; ++y) {
        for (int x = 0; x < line.width;) {
            if (!marked(x, y)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < line.width && marked(x, y))
                ++x;
            const double middle = (from + x) / 2.0;
            if (x - from < shortest || std::any_of(hooked.begin(), hooked.end(), [&](const auto& letter) {
                    return middle >= letter.first && middle < letter.second;
                }))
                continue;
            // Its thickness: the rows below inked over most of its columns.
            auto share = [&](int row) {
                int count = 0;
                for (int column = from; column < x; ++column)
                    count += marked(column, row) ? 1 : 0;
                return double(count) / (x - from);
            };
            int thickness = 1;
            while (thickness < thickest && share(y + thickness) >= blankBelowShare)
                ++thickness;
            if (share(y + thickness) > 1 - blankBelowShare || share(y + thickness + 1) > 1 - blankBelowShare)
                continue;
            // A stroke, not the blurred feet of round letters side by side: one of its rows is dark
            // along most of it.
            bool stroke = false;
            for (int row = y; row < y + thickness && !stroke; ++row) {
                int dark = 0;
                for (int column = from; column < x; ++column)
                    dark += line.row(row)[column] < normalizedInkLevel ? 1 : 0;
                stroke = dark >= darkStrokeShare * (x - from);
            }
            if (!stroke)
                continue;
            if (!cleaned)
                cleaned = line;
            for (int row = y; row < y + thickness && row < line.height; ++row)
                std::fill(cleaned->row(row) + from, cleaned->row(row) + x, std::uint8_t(255));
            // With its blurred edge in the row above, where that row is lighter than the letters.
            for (int column = from; column < x && y > 0; ++column)
                if (!inked(column, y - 1))
                    cleaned->row(y - 1)[column] = 255;
        }
    }
    return cleaned;
}

} // namespace norvale
