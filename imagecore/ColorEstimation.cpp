// Colour estimation by sampling: inner grid, ring, glyph cells; robust means and contrast weighting.
#include "imagecore/ColorEstimation.h"

#include "imagecore/PrecedenceSort.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace norvale {
namespace colorestimation {

// Works out a background and a text colour for one box of an image by sampling points and
// averaging them. The entry point at the end fills an inner grid and a ring around the box,
// settles a first background, refines it from the glyph boxes, and only then picks the text
// colour, because text samples are recognised by how far they lie from the final background. The
// small metrics here feed the thresholds of the later steps. A step without enough evidence
// returns nothing, and its caller falls back to a simpler estimate. No state is kept between
// calls.
double luma(const RGBAColor& color) {
    return color.luminance();
}

double colorDistance(const RGBAColor& a, const RGBAColor& b) {
    double red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return std::sqrt(red * red + green * green + blue * blue) / 1.7320508075688772;
}

// Weighs lightness difference well above colour difference, so a sample of another hue but similar
// luma ranks below one that is clearly lighter or darker.
double contrastScore(const RGBAColor& color, const RGBAColor& reference) {
    return 0.28 * colorDistance(color, reference) + 0.72 * std::fabs(luma(color) - luma(reference));
}

double relativeLuminance(const RGBAColor& color) {
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

// Symmetric in its arguments. The 0.05 terms keep the divisor above zero for black: luminances 1
// and 0 give 1.05 / 0.05 = 21, equal ones give 1.
double contrastRatio(double luminance1, double luminance2) {
    return (std::max(luminance1, luminance2) + 0.05) / (std::min(luminance1, luminance2) + 0.05);
}

// The constant is the luminance assumed for the near-black default, so it has to follow any change
// to that colour. The two ratios meet at a background luminance of about 0.186: darker backgrounds
// get white, lighter ones near-black, and a tie gets white.
RGBAColor contrastPick(const RGBAColor& background) {
    constexpr double blackRelativeLuminance = 0.0031247778672879125;
    double lb = relativeLuminance(background);
    return contrastRatio(lb, 1.0) >= contrastRatio(lb, blackRelativeLuminance) ? RGBAColor::white()
                                                                               : RGBAColor::black();
}

namespace {

// A unit-square coordinate clamped to 0...1; NaN counts as 0.
double clampUnit(double value) {
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

// A pixel index for a unit coordinate scaled by `size`, rounded half away from zero, within 0...limit − 1.
int pixelIndex(double unit, int size, int limit) {
    // A unit value of 1 scales to `size`, one past the last pixel, so the clamp is needed: with
    // size and limit 100, 1.0 gives 100 and then 99.
    long index = std::lround(clampUnit(unit) * size);
    return static_cast<int>(std::clamp<long>(index, 0, std::max(0, limit - 1)));
}

bool containsPoint(const Rect& rect, double x, double y) {
    return rect.minX() <= x && x < rect.maxX() && rect.minY() <= y && y < rect.maxY();
}

bool hasArea(const Rect& rect) {
    return rect.width > 0 && rect.height > 0;
}

const Rect unitSquare{0, 0, 1, 1};

std::vector<RGBAColor> sortedByLuma(std::vector<RGBAColor> colors) {
    stableSortByPrecedence(colors, [](const RGBAColor& a, const RGBAColor& b) { return luma(a) < luma(b); });
    return colors;
}

// Strongest contrast first, so callers can keep the best samples by cutting off the tail. Scores
// are computed once per colour, before sorting, instead of in each comparison.
std::vector<RGBAColor> sortedByContrast(std::vector<RGBAColor> colors, const RGBAColor& reference) {
    std::vector<std::pair<double, RGBAColor>> scored;
    for (const RGBAColor& color : colors)
        scored.emplace_back(contrastScore(color, reference), color);
    stableSortByPrecedence(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
    colors.clear();
    for (const auto& [score, color] : scored)
        colors.push_back(color);
    return colors;
}

// Squaring the score lets the clearest samples dominate: scores 0.6 and 0.2 weigh 0.36 and 0.04,
// nine to one. The 0.001 floor keeps the sum of weights above zero even when the candidates equal
// the background.
RGBAColor blendedTextColor(const std::vector<RGBAColor>& candidates, const RGBAColor& background) {
    if (candidates.empty())
        return contrastPick(background);
    double weights = 0, red = 0, green = 0, blue = 0;
    for (const RGBAColor& candidate : candidates) {
        double score = contrastScore(candidate, background);
        double weight = std::max(score * score, 0.001);
        weights += weight;
        red += weight * candidate.red;
        green += weight * candidate.green;
        blue += weight * candidate.blue;
    }
    return {red / weights, green / weights, blue / weights, 0.96};
}

struct GlyphSamples {
    std::vector<RGBAColor> samples;
    // Counts the boxes left after clipping, including those beyond the sampling cap, so it can
    // exceed the number of boxes that gave samples.
    std::size_t usableBoxes = 0;
};

GlyphSamples sampleGlyphBoxes(const PixelImage& image, const std::vector<Rect>& glyphBoxes) {
    GlyphSamples result;
    std::vector<Rect> usable;
    for (const Rect& box : glyphBoxes) {
        Rect clipped = box.intersected(unitSquare);
        if (hasArea(clipped))
            usable.push_back(clipped);
    }
    result.usableBoxes = usable.size();
    // Only the first 90 usable boxes are read, which bounds the work at 90 × 5 × 6 = 2700 samples.
    for (std::size_t index = 0; index < std::min<std::size_t>(usable.size(), 90); ++index) {
        const Rect& box = usable[index];
        int columns = box.width < 0.006 ? 3 : 5;
        int rows = box.height < 0.018 ? 4 : 6;
        // Grown slightly so that the grid also reaches just past the glyph's edges, then clipped
        // again because growing may leave the unit square.
        Rect cell = box.insetBy(-0.0007, -0.0007).intersected(unitSquare);
        if (!hasArea(cell))
            continue;
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j)
                if (std::optional<RGBAColor> sample = sampleColor(image, cell.minX() + (i + 0.5) * cell.width / columns,
                                                                  cell.minY() + (j + 0.5) * cell.height / rows))
                    result.samples.push_back(*sample);
    }
    return result;
}

// Averages the glyph-box samples that resemble the current background, that is, the gaps between
// strokes. Being close in either colour or luma is enough. Returns nothing when too few remain,
// and the caller then keeps its background.
std::optional<RGBAColor> refineBackgroundColor(const GlyphSamples& glyphs, const RGBAColor& background) {
    std::size_t sampled = glyphs.samples.size();
    std::vector<RGBAColor> kept;
    for (const RGBAColor& sample : glyphs.samples)
        if (colorDistance(sample, background) <= 0.16 || std::fabs(luma(sample) - luma(background)) <= 0.13)
            kept.push_back(sample);
    // The demand grows with the sample count: at least 4 below 32 samples, an eighth up to 95 (40
    // samples need 5), and 12 from 96 on. Fewer than 4 samples can't pass.
    bool enough = false;
    if (sampled >= 96)
        enough = kept.size() >= 12;
    else if (sampled >= 32)
        enough = kept.size() >= sampled / 8;
    else if (sampled > 0)
        enough = kept.size() >= 4;
    if (!enough)
        return std::nullopt;
    return robustMeanColor(kept);
}

std::optional<RGBAColor> textColorFromGlyphs(const GlyphSamples& glyphs, const RGBAColor& background) {
    std::size_t usable = glyphs.usableBoxes;
    if (usable == 0)
        return std::nullopt;
    std::vector<RGBAColor> candidates;
    for (const RGBAColor& sample : glyphs.samples)
        if (colorDistance(sample, background) >= 0.16 || std::fabs(luma(sample) - luma(background)) >= 0.15)
            candidates.push_back(sample);
    std::size_t found = candidates.size();
    // The number of differing samples needed depends on the box count: 3 for up to 5 boxes, half
    // the boxes for 6 to 19 (12 boxes need 6), and 10 from 20 on.
    bool enough = usable >= 20 ? found >= 10 : usable <= 5 ? found >= 3 : found >= usable / 2;
    if (!enough)
        return std::nullopt;
    candidates = sortedByContrast(std::move(candidates), background);
    // Keeps the strongest third of a large set, or up to 8 of a small one: 30 found keep 10, 10
    // found keep 8. `keep` does not exceed `found`, so the resize only shortens.
    std::size_t keep = found >= 24 ? found / 3 : std::min<std::size_t>(found, 8);
    candidates.resize(keep);
    RGBAColor blended = blendedTextColor(candidates, background);
    // Checked again after blending, because candidates on opposite sides of the background, some
    // lighter and some darker, can average back towards it.
    if (colorDistance(blended, background) >= 0.13 || std::fabs(luma(blended) - luma(background)) >= 0.13)
        return RGBAColor{blended.red, blended.green, blended.blue, 0.96};
    return std::nullopt;
}

RGBAColor fallbackTextColor(const std::vector<RGBAColor>& inner, const RGBAColor& background) {
    RGBAColor pick = contrastPick(background);
    pick.alpha = 0.96;
    if (inner.empty())
        return pick;
    std::vector<RGBAColor> candidates;
    for (const RGBAColor& sample : inner)
        if (colorDistance(sample, background) >= 0.22 || std::fabs(luma(sample) - luma(background)) >= 0.2)
            candidates.push_back(sample);
    std::size_t count = candidates.size();
    // When more than 64 % of the inner samples differ from the background, they are too many to be
    // taken for glyph strokes, so the plain contrast colour is used.
    if (count <= 2 || static_cast<double>(count) / static_cast<double>(inner.size()) > 0.64)
        return pick;
    candidates = sortedByContrast(std::move(candidates), background);
    std::size_t keep = count >= 13 ? count / 2 : 6;
    // Between 3 and 5 candidates are fewer than `keep`; without the minimum, resize would append
    // default colours.
    candidates.resize(std::min(keep, count));
    RGBAColor blended = blendedTextColor(candidates, background);
    double lb = relativeLuminance(background);
    double blendedContrast = contrastRatio(relativeLuminance(blended), lb);
    double pickContrast = contrastRatio(relativeLuminance(pick), lb);
    // The sampled colour wins only if it reads nearly as well as the plain pick: a pick contrast
    // of 10 asks for at least 6.2.
    if (blendedContrast >= std::max(1.45, 0.62 * pickContrast))
        return RGBAColor{blended.red, blended.green, blended.blue, 0.96};
    return pick;
}

} // namespace

std::optional<RGBAColor> sampleColor(const PixelImage& image, double x, double y) {
    if (!image.isValid())
        return std::nullopt;
    int width = image.width < 2 ? 1 : image.width;
    int height = image.height < 2 ? 1 : image.height;
    int px = pixelIndex(x, width, image.width);
    // The unit square's y runs against the row numbers: 1 reads row 0 and 0 the last row. Clamping
    // before the subtraction makes NaN count as y = 0.
    int py = pixelIndex(1 - clampUnit(y), height, image.height);
    const std::uint8_t* pixel = image.row(py) + static_cast<std::size_t>(px) * image.bytesPerPixel();
    if (image.format == PixelImage::Format::grey8) {
        double grey = pixel[0] / 255.0;
        return RGBAColor{grey, grey, grey, 1};
    }
    double alpha = pixel[3] / 255.0;
    // Has to come before `component` is used, which divides by alpha.
    if (pixel[3] == 0)
        return RGBAColor{0, 0, 0, 0};
    // Stored premultiplied; the estimate works on the colour itself.
    auto component = [&](std::uint8_t value) { return std::min(1.0, value / 255.0 / alpha); };
    return RGBAColor{component(pixel[0]), component(pixel[1]), component(pixel[2]), alpha};
}

// Sorting by luma puts the median at size / 2, the upper of the two middle samples for an even
// count. Lumas 0.1, 0.8, 0.82 and 0.9 have the median 0.82, so 0.1 is dropped and the other three
// are averaged. Sample alpha is ignored and the result is opaque.
RGBAColor robustMeanColor(const std::vector<RGBAColor>& samples) {
    if (samples.empty())
        return RGBAColor::white();
    std::vector<RGBAColor> sorted = sortedByLuma(samples);
    const RGBAColor& median = sorted[sorted.size() / 2];
    double red = 0, green = 0, blue = 0;
    std::size_t count = 0;
    for (const RGBAColor& sample : sorted)
        if (std::fabs(luma(sample) - luma(median)) <= 0.16) {
            red += sample.red, green += sample.green, blue += sample.blue;
            ++count;
        }
    if (count == 0)
        return {median.red, median.green, median.blue, 1};
    return {red / count, green / count, blue / count, 1};
}

std::optional<RGBAColor> dominantColorCluster(const std::vector<RGBAColor>& samples) {
    auto level = [](double component) {
        double scaled = 8 * component;
        // Eight levels per channel, 0 to 7: the cap puts a component of 1.0 in level 7 instead of
        // 8, which would spill into the next channel's part of the key. NaN goes to level 0.
        return scaled > 0 ? static_cast<int>(std::min(scaled, 7.0)) : 0;
    };
    std::map<int, std::vector<RGBAColor>> bins;
    for (const RGBAColor& sample : samples)
        bins[level(sample.red) * 64 + level(sample.green) * 8 + level(sample.blue)].push_back(sample);
    std::vector<RGBAColor> best;
    // Bins only supply starting centres; members are gathered from all samples, so a cluster split
    // by a bin edge (red 0.24 and 0.26 fall in levels 1 and 2) is still counted whole. On equal
    // sizes the lower key stays.
    for (const auto& [key, members] : bins) {
        RGBAColor centre = robustMeanColor(members);
        std::vector<RGBAColor> near;
        for (const RGBAColor& sample : samples)
            if (colorDistance(sample, centre) < 0.095)
                near.push_back(sample);
        if (near.size() > best.size())
            best = std::move(near);
    }
    // Rounded down: the full inner grid of 187 samples needs 89. Below 19 samples the minimum of 8
    // decides.
    std::size_t threshold = static_cast<std::size_t>(std::floor(0.48 * static_cast<double>(samples.size())));
    if (best.size() >= 8 && best.size() >= threshold)
        return robustMeanColor(best);
    return std::nullopt;
}

} // namespace colorestimation

// With an invalid image no sample is read, and the defaults of the steps give a white background
// and near-black text.
LineStyle estimateParagraphColors(const std::vector<Rect>& glyphBoxes, const PixelImage& image, const Rect& box) {
    using namespace colorestimation;
    Rect r = box.intersected(unitSquare);
    if (!hasArea(r))
        return {RGBAColor::white(), RGBAColor::black()};

    std::vector<RGBAColor> inner;
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 11; ++j)
            if (std::optional<RGBAColor> sample =
                    sampleColor(image, r.minX() + (i + 0.5) * r.width / 17, r.minY() + (j + 0.5) * r.height / 11))
                inner.push_back(*sample);

    std::vector<RGBAColor> ring;
    double dx = std::clamp(0.18 * r.width, 0.008, 0.04);
    double dy = std::clamp(0.9 * r.height, 0.012, 0.055);
    Rect outer = r.insetBy(-dx, -dy).intersected(unitSquare);
    // Ring points must lie outside this slightly enlarged box, which keeps them off its border.
    Rect excluded = r.insetBy(-0.002, -0.002).intersected(unitSquare);
    if (hasArea(outer))
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 11; ++j) {
                double x = outer.minX() + (i + 0.5) * outer.width / 15;
                double y = outer.minY() + (j + 0.5) * outer.height / 11;
                if (containsPoint(excluded, x, y))
                    continue;
                if (std::optional<RGBAColor> sample = sampleColor(image, x, y))
                    ring.push_back(*sample);
            }

    // The ring is empty when the box fills the image, for example; the inside then stands in for
    // it.
    RGBAColor estimate = robustMeanColor(ring.empty() ? inner : ring);
    std::size_t agreeing = 0;
    for (const RGBAColor& sample : inner)
        agreeing += colorDistance(sample, estimate) < 0.08;
    RGBAColor background = estimate;
    // Fewer than a quarter of the inner samples match the ring, as on a filled label whose
    // surroundings have another colour: of 187 samples, 46 matches take this path and 47 do not.
    if (4 * agreeing < inner.size())
        background = dominantColorCluster(inner).value_or(estimate);

    GlyphSamples glyphs = sampleGlyphBoxes(image, glyphBoxes);
    if (std::optional<RGBAColor> refined = refineBackgroundColor(glyphs, background))
        background = *refined;
    // The fallback is computed even when the glyphs give a colour, since value_or evaluates its
    // argument first.
    RGBAColor text = textColorFromGlyphs(glyphs, background).value_or(fallbackTextColor(inner, background));
    return {background, text};
}

} // namespace norvale
