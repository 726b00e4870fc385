// Text mask by colour, halo, growth and dilation; inward fill; clearing.
#include "imagecore/TextEraser.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace norvale {
namespace {

// A colour on the 0...255 scale of the pixel bytes, kept as doubles so that means and blends need
// no rounding. It has no alpha.
struct Rgb {
    double red = 0, green = 0, blue = 0;
};

Rgb bytesOf(const RGBAColor& color) {
    return {color.red * 255, color.green * 255, color.blue * 255};
}

// Left squared to spare a root per pixel, so callers compare it with squared limits.
double squaredDistance(const Rgb& a, const Rgb& b) {
    double red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// `index` counts pixels, not bytes. The premultiplied components are used as stored.
Rgb pixelAt(const std::vector<std::uint8_t>& pixels, std::size_t index) {
    return {double(pixels[4 * index]), double(pixels[4 * index + 1]), double(pixels[4 * index + 2])};
}

double luminanceOf(const Rgb& color) {
    return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
}

// Rounded half away from zero and clamped.
int roundedRadius(double value, int low, int high) {
    // Written as a negation so that NaN also ends here and never reaches the rounding.
    if (!(value > low))
        return low;
    // Checked before rounding, so a huge value is never converted to int.
    if (value > high)
        return high;
    return std::clamp(static_cast<int>(std::lround(value)), low, high);
}

// Columns [left, right) and rows [top, bottom) of a rectangle grown by `grow`, made integral and
// limited to the interior (one pixel in from every edge).
struct Span {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return left >= right || top >= bottom; }
};

// Floor and ceil keep partly covered pixels: x from 10.2 to 20.7 grown by 1 gives columns 9 up to
// but not including 22. The clamp to width - 1 makes width - 2 the last possible column. A
// rectangle wholly outside collapses to an empty span.
Span interiorSpan(const Rect& rect, double grow, int width, int height) {
    Rect r = rect.standardized();
    Span span;
    span.left = clampedInt(std::floor(r.minX() - grow), 1, width - 1);
    span.top = clampedInt(std::floor(r.minY() - grow), 1, height - 1);
    span.right = clampedInt(std::ceil(r.maxX() + grow), 1, width - 1);
    span.bottom = clampedInt(std::ceil(r.maxY() + grow), 1, height - 1);
    return span;
}

// Each glyph box takes its colours from the line whose vertical centre is nearest, then tests its
// pixels against them. Marks are only ever set, so overlapping boxes add up.
void markByColour(std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& pixels, int width, int height,
                  const std::vector<Rect>& glyphBoxes, const std::vector<Rect>& lineRects,
                  const std::vector<LineStyle>& lineStyles, const Rgb& fgDefault, const Rgb& bgDefault) {
    for (const Rect& box : glyphBoxes) {
        Rgb fg = fgDefault, bg = bgDefault;
        if (!lineRects.empty()) {
            std::size_t nearest = 0;
            double best = std::fabs(lineRects[0].midY() - box.midY());
            for (std::size_t i = 1; i < lineRects.size(); ++i) {
                double difference = std::fabs(lineRects[i].midY() - box.midY());
                // Strictly less, so the earlier line wins a tie.
                if (difference < best)
                    best = difference, nearest = i;
            }
            // A line without a style of its own leaves the paragraph's default colours in place.
            if (nearest < lineStyles.size()) {
                fg = bytesOf(lineStyles[nearest].foreground);
                bg = bytesOf(lineStyles[nearest].background);
            }
        }
        // The reach around the text colour follows the contrast, within limits. Black on white is
        // about 442 apart, giving 287, cut to 165; colours only 40 apart give 26, raised to 38.
        double threshold = std::clamp(0.65 * std::sqrt(squaredDistance(fg, bg)), 38.0, 165.0);
        Span span = interiorSpan(box, 1, width, height);
        for (int y = span.top; y < span.bottom; ++y)
            for (int x = span.left; x < span.right; ++x) {
                std::size_t index = static_cast<std::size_t>(y) * width + x;
                Rgb p = pixelAt(pixels, index);
                double toText = squaredDistance(p, fg), toBackground = squaredDistance(p, bg);
                // A pixel must be near the text colour, more than 16 units from the background
                // (256 is 16 squared), and not clearly closer to the background. The factor 1.35
                // applies to squares, so blended edge pixels may be about 1.16 times as far from
                // the text as from the background.
                if (toText < threshold * threshold && toBackground > 256 && toText < 1.35 * toBackground)
                    mask[index] = 1;
            }
    }
}

// Looks for one shift that moves the marked text mostly onto dark unmarked pixels, then marks the
// dark pixels at that shift. Shifts go at least one row down, so an outline above or level with
// the text is not searched for.
void addDarkHalo(std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& pixels, int width, int height,
                 const RGBAColor& background, int radius) {
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            marked.push_back(i);
    // Bounds the search cost: up to 512 marks are all used, while 1300 marks give step 2 and 650
    // samples.
    std::size_t step = marked.size() <= 512 ? 1 : marked.size() / 512;
    std::vector<std::size_t> samples;
    for (std::size_t i = 0; i < marked.size(); i += step)
        samples.push_back(marked[i]);
    // Dark means at least 0.08 below the background's luminance and never above 0.28. A background
    // of 0.5 gives 0.28, or 71.4 on the byte scale; one of 0.32 gives 0.24, or 61.2.
    double darkLimit = 255 * std::min(background.luminance() - 0.08, 0.28);
    auto isDark = [&](std::size_t index) { return luminanceOf(pixelAt(pixels, index)) < darkLimit; };
    auto inBounds = [&](long x, long y) { return x > 0 && x < width - 1 && y > 0 && y < height - 1; };

    // A shift needs more than 84 % dark targets to count at all. On equal ratios the first one
    // found stays, which is the smallest dy and then the leftmost dx.
    double bestRatio = 0.84;
    int bestDx = 0, bestDy = 0;
    bool found = false;
    for (int dy = 1; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            std::size_t counted = 0, dark = 0;
            for (std::size_t index : samples) {
                long x = static_cast<long>(index % width) + dx, y = static_cast<long>(index / width) + dy;
                if (!inBounds(x, y))
                    continue;
                std::size_t target = static_cast<std::size_t>(y) * width + x;
                // Targets inside the text say nothing about a halo, so they count neither for nor
                // against the shift.
                if (mask[target])
                    continue;
                ++counted;
                dark += isDark(target);
            }
            // With fewer than 24 usable targets a high ratio could be chance.
            if (counted < 24)
                continue;
            double ratio = static_cast<double>(dark) / static_cast<double>(counted);
            if (ratio > bestRatio)
                bestRatio = ratio, bestDx = dx, bestDy = dy, found = true;
        }
    if (!found)
        return;
    // Walks the list taken before any halo pixel was marked, so the shift is applied once and does
    // not cascade.
    for (std::size_t index : marked) {
        long x = static_cast<long>(index % width) + bestDx, y = static_cast<long>(index / width) + bestDy;
        if (!inBounds(x, y))
            continue;
        std::size_t target = static_cast<std::size_t>(y) * width + x;
        if (isDark(target))
            mask[target] = 1;
    }
}

// sum / weight for the sums and weights of the fill (sum <= 12 * 255, weight 1...12), without a division:
// the reciprocal is exact to far less than 1 / 12 over that range, so the quotient never rounds across
// a whole number (checked below for every pair).
constexpr std::array<std::uint64_t, 13> weightReciprocals = [] {
    // Entry w is 2^20 / w rounded up. Rounding down would fail: 765 / 3 with 349525 yields 254,
    // with 349526 the right 255. Entry 0 stays 0 and must not be used as a divisor.
    std::array<std::uint64_t, 13> table{};
    for (std::uint64_t w = 1; w < table.size(); ++w)
        table[w] = ((std::uint64_t(1) << 20) + w - 1) / w;
    return table;
}();

constexpr std::uint32_t dividedByWeight(std::uint32_t sum, std::uint32_t weight) {
    return static_cast<std::uint32_t>((sum * weightReciprocals[weight]) >> 20);
}

constexpr bool divisionByWeightIsExact() {
    for (std::uint32_t weight = 1; weight <= 12; ++weight)
        for (std::uint32_t sum = 0; sum <= 12 * 255; ++sum)
            if (dividedByWeight(sum, weight) != sum / weight)
                return false;
    return true;
}
// Runs at compile time, so a changed table or shift that breaks a quotient stops the build. Larger
// neighbour weights would need a longer table and a wider check.
static_assert(divisionByWeightIsExact());

// Fills the masked pixels from their unmasked neighbours, layer by layer from the mask's edge inwards.
// Masked pixels lie in the interior (one pixel in from every edge), so all eight neighbours exist.
void fillInwards(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& mask, int width, int height) {
    // `known` must be 0 and `waiting` 1, because the states start as a plain copy of the 0/1 mask.
    enum : std::uint8_t { known = 0, waiting = 1, queued = 2 };
    std::vector<std::uint8_t> state = mask; // masked pixels wait for their colour
    std::vector<std::ptrdiff_t> layer, next;
    const std::ptrdiff_t w = width;
    for (int y = 1; y <= height - 2; ++y)
        for (int x = 1; x <= width - 2; ++x) {
            std::ptrdiff_t i = y * w + x;
            // The first layer is made of masked pixels with an unmasked pixel directly above,
            // below, left or right; a diagonal contact alone is not enough.
            if (state[i] && (!mask[i - w] || !mask[i + w] || !mask[i - 1] || !mask[i + 1])) {
                layer.push_back(i);
                state[i] = queued;
            }
        }
    struct Neighbour {
        std::ptrdiff_t offset;
        std::uint32_t weight;
    };
    // Direct neighbours weigh twice as much as diagonal ones, twelve in total. With just a direct
    // 200 and a diagonal 100 known, the result is 500 / 3, cut to 166.
    const Neighbour neighbours[] = {{-w, 2}, {w, 2}, {-1, 2}, {1, 2}, {-w - 1, 1}, {-w + 1, 1}, {w - 1, 1}, {w + 1, 1}};
    // A pixel's red, green and blue in three 16-bit lanes of one word, so that one multiply-add weighs
    // all three (twelve weights of at most 255 stay below 65 536).
    auto lanes = [](const std::uint8_t* pixel) {
        return std::uint64_t(pixel[0]) | std::uint64_t(pixel[1]) << 16 | std::uint64_t(pixel[2]) << 32;
    };
    std::vector<std::array<std::uint8_t, 3>> colours;
    std::uint8_t* bytes = pixels.data();
    const std::uint8_t* states = state.data();
    while (!layer.empty()) {
        // Every colour of a layer comes from the pixels known before it.
        colours.resize(layer.size());
        for (std::size_t n = 0; n < layer.size(); ++n) {
            const std::ptrdiff_t i = layer[n];
            std::uint64_t sums = 0;
            std::uint32_t weights = 0;
            for (const Neighbour& neighbour : neighbours) {
                // Without a branch: whether a neighbour is known follows no pattern.
                const std::ptrdiff_t j = i + neighbour.offset;
                // Pixels queued in the same layer weigh 0, so the order within a layer does not
                // affect the colours.
                const std::uint32_t weight = neighbour.weight * std::uint32_t(states[j] == known);
                sums += weight * lanes(bytes + 4 * j);
                weights += weight;
            }
            for (int c = 0; c < 3; ++c) {
                const auto sum = static_cast<std::uint32_t>((sums >> (16 * c)) & 0xFFFF);
                // A queued pixel has a known direct neighbour, so the weight is at least 2 here;
                // the other branch keeps the old colour rather than divide by zero.
                colours[n][c] =
                    static_cast<std::uint8_t>(weights > 0 ? dividedByWeight(sum, weights) : bytes[4 * i + c]);
            }
        }
        for (std::size_t n = 0; n < layer.size(); ++n) {
            // Only three bytes are written, so a filled pixel keeps its own alpha.
            std::copy_n(colours[n].begin(), 3, bytes + 4 * layer[n]);
            state[layer[n]] = known;
        }
        next.clear();
        for (std::ptrdiff_t i : layer)
            for (std::ptrdiff_t j : {i - w, i + w, i - 1, i + 1})
                if (state[j] == waiting) {
                    // Set at once, so a pixel touching two pixels of this layer enters the next
                    // one a single time.
                    state[j] = queued;
                    next.push_back(j);
                }
        layer.swap(next);
    }
}

} // namespace

// Splits the square into a horizontal and a vertical pass, each with running sums, so the cost per
// pixel does not grow with the radius. The mask must hold 0 or 1, since its values are added up as
// counts.
void dilateMask(std::vector<std::uint8_t>& mask, int width, int height, int radius) {
    if (radius <= 0 || width < 3 || height < 3)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> rows(mask.size(), 0);
    std::vector<int> prefix(static_cast<std::size_t>(width) + 1);
    for (int y = 1; y <= height - 2; ++y) {
        prefix[0] = 0;
        for (int x = 0; x < width; ++x)
            prefix[x + 1] = prefix[x] + mask[y * w + x];
        for (int x = 1; x <= width - 2; ++x) {
            // prefix[k] counts the marks in columns 0 to k - 1. For x = 1 and radius 2 the window
            // is columns 1 to 3, counted as prefix[4] - prefix[1].
            int low = std::max(1, x - radius), high = std::min(width - 2, x + radius);
            rows[y * w + x] = prefix[high + 1] - prefix[low] > 0;
        }
    }
    // The vertical pass row by row, with a running count per column over the rows of the window.
    std::vector<int> counts(w, 0);
    auto addRow = [&](int y, int sign) {
        const std::uint8_t* row = rows.data() + y * w;
        for (int x = 1; x <= width - 2; ++x)
            counts[x] += sign * row[x];
    };
    // Loads the window of row 1; the loop below then adds only the row that enters and removes the
    // one that leaves. With radius 2, row 4 adds row 6 and drops row 1, leaving rows 2 to 6.
    for (int y = 1; y <= std::min(height - 2, 1 + radius); ++y)
        addRow(y, 1);
    for (int y = 1; y <= height - 2; ++y) {
        if (y > 1 && y + radius <= height - 2)
            addRow(y + radius, 1);
        if (y - radius - 1 >= 1)
            addRow(y - radius - 1, -1);
        std::uint8_t* target = mask.data() + y * w;
        for (int x = 1; x <= width - 2; ++x)
            target[x] = counts[x] > 0;
    }
}

// Works in two stages: lines with a plain surrounding band nominate the glyph-box pixels that
// stand out from it, then the existing mask spreads into those candidates. Candidates that the
// spread does not reach stay unmarked.
void growTextMask(std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& pixels, int width, int height,
                  const std::vector<Rect>& lineRects, const std::vector<Rect>& glyphBoxes, double lineHeight) {
    if (width < 5 || height < 5)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    int radius = roundedRadius(0.12 * lineHeight, 2, 8);
    std::vector<std::uint8_t> candidates;
    bool anyCandidate = false;
    for (const Rect& lineRect : lineRects) {
        Rect line = lineRect.standardized();
        // The coordinate is clamped before the margin is applied, so far-off rectangles cannot
        // overflow. With radius 3, a line from y 20.6 to 39.2 gets its band rows at 16 and 44.
        int top = std::max(clampedInt(std::trunc(line.minY()), -radius - 1, height) - radius - 1, 0);
        int bottom = std::min(clampedInt(std::ceil(line.maxY()), 0, height + radius + 1) + radius + 1, height - 1);
        int left = std::max(clampedInt(std::floor(line.minX()), 0, width), 1);
        int right = std::min(clampedInt(std::ceil(line.maxX()), 0, width), width - 2);
        if (left >= right || top >= bottom)
            continue;
        Rgb means[2];
        double largestDeviation = 0;
        int bandRows[2] = {top, bottom};
        for (int b = 0; b < 2; ++b) {
            double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
            for (int j = 0; j < 24; ++j) {
                // Spreads 24 samples evenly with both ends included: left 10 and right 102 give
                // 10, 14 and so on to 102.
                int x = left + j * (right - left) / 23;
                std::size_t i = static_cast<std::size_t>(bandRows[b]) * w + x;
                for (int c = 0; c < 3; ++c) {
                    sum[c] += pixels[4 * i + c];
                    squares[c] += double(pixels[4 * i + c]) * pixels[4 * i + c];
                }
            }
            double mean[3];
            for (int c = 0; c < 3; ++c) {
                mean[c] = sum[c] / 24;
                // The variance is the mean square minus the squared mean; rounding can push it
                // just below zero, which the inner max catches before the root.
                largestDeviation =
                    std::max(largestDeviation, std::sqrt(std::max(squares[c] / 24 - mean[c] * mean[c], 0.0)));
            }
            means[b] = {mean[0], mean[1], mean[2]};
        }
        // A spread of 4 or more in one channel of either row means the surroundings are not plain,
        // so the line nominates nothing. The two rows may still differ from each other.
        if (largestDeviation >= 4)
            continue;
        if (candidates.empty())
            candidates.assign(mask.size(), 0);
        Rect near = line.insetBy(-2, -2);
        for (const Rect& box : glyphBoxes) {
            if (near.intersected(box.standardized()).isEmpty())
                continue;
            Span span = interiorSpan(box, radius, width, height);
            for (int y = span.top; y < span.bottom; ++y) {
                // Blends the two band colours by height, which follows a vertical gradient. With
                // rows 16 and 44, row 23 has t = 0.25, so means of 200 and 220 give 205. Rows
                // beyond the band use the nearer mean.
                double t = std::clamp(double(y - top) / double(bottom - top), 0.0, 1.0);
                Rgb band{means[0].red * (1 - t) + means[1].red * t, means[0].green * (1 - t) + means[1].green * t,
                         means[0].blue * (1 - t) + means[1].blue * t};
                for (int x = span.left; x < span.right; ++x) {
                    std::size_t i = static_cast<std::size_t>(y) * w + x;
                    // 484 is 22 squared, so a candidate is more than 22 units from the expected
                    // background.
                    if (squaredDistance(pixelAt(pixels, i), band) > 484) {
                        candidates[i] = 1;
                        anyCandidate = true;
                    }
                }
            }
        }
    }
    if (!anyCandidate)
        return;
    // Only marked pixels next to an unmarked candidate can grow.
    auto takes = [&](std::size_t j) { return candidates[j] && !mask[j]; };
    // Candidates lie inside the one-pixel frame, so an index step that wraps from one row to the
    // next cannot take a pixel.
    std::vector<std::size_t> frontier;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] && ((i >= w && takes(i - w)) || (i + w < mask.size() && takes(i + w)) || (i >= 1 && takes(i - 1)) ||
                        (i + 1 < mask.size() && takes(i + 1))))
            frontier.push_back(i);
    // The wave limit keeps growth within radius + 2 steps of the original mask, even where a
    // connected shape runs on.
    for (int wave = 0; wave < radius + 2 && !frontier.empty(); ++wave) {
        std::vector<std::size_t> next;
        for (std::size_t i : frontier) {
            std::size_t around[4];
            int count = 0;
            if (i >= w)
                around[count++] = i - w;
            if (i + w < mask.size())
                around[count++] = i + w;
            if (i >= 1)
                around[count++] = i - 1;
            if (i + 1 < mask.size())
                around[count++] = i + 1;
            for (int k = 0; k < count; ++k)
                if (takes(around[k])) {
                    // Marking at once makes `takes` false for this pixel, so it joins the next
                    // wave only once.
                    mask[around[k]] = 1;
                    next.push_back(around[k]);
                }
        }
        frontier = std::move(next);
    }
}

// The detection steps only read `pixels`, so each one sees the source colours; writing starts with
// the fill. A buffer that is too small or a crop under 3 pixels a side returns 0.
std::int64_t eraseParagraphText(std::vector<std::uint8_t>& pixels, int width, int height,
                                const std::vector<Rect>& glyphBoxes, const std::vector<Rect>& lineRects,
                                const std::vector<LineStyle>& lineStyles, const RGBAColor& foreground,
                                const RGBAColor& background, double lineHeight) {
    if (width < 3 || height < 3 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return 0;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    markByColour(mask, pixels, width, height, glyphBoxes, lineRects, lineStyles, bytesOf(foreground),
                 bytesOf(background));

    std::size_t marked = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), 1));
    // The halo search is limited to nearly white text on a background that is not itself dark,
    // with lines tall enough and enough marks to judge a shift.
    if (foreground.luminance() > 0.88 && background.luminance() > 0.3 && lineHeight >= 12 && marked >= 30)
        addDarkHalo(mask, pixels, width, height, background, roundedRadius(0.16 * lineHeight, 2, 6));

    growTextMask(mask, pixels, width, height, lineRects, glyphBoxes, lineHeight);
    // Dilation comes after growth to cover faint stroke edges that neither colour test took. A
    // line height of 40 gives 2.2, so radius 2.
    dilateMask(mask, width, height, roundedRadius(0.055 * lineHeight, 1, 3));

    std::int64_t count = std::count(mask.begin(), mask.end(), 1);
    if (count == 0)
        return 0;
    // Must run before the clearing below, which zeroes the very neighbours the fill draws its
    // colours from.
    fillInwards(pixels, mask, width, height);
    const std::uint8_t* marks = mask.data();
    std::uint8_t* bytes = pixels.data();
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (!marks[i])
            std::fill_n(bytes + 4 * i, 4, 0);
    return count;
}

} // namespace norvale
