// Motion between frames: area of interest, downscaled grey samples, phase correlation, refinement.
#include "realtime/pipeline/ScreenMotionTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace norvale {
namespace {

// Luma of a BGRA pixel scaled by 256.
inline int greyOf(const std::uint8_t* pixel) {
    return pixel[0] * 29 + pixel[1] * 150 + pixel[2] * 77;
}

// A whole pixel offset, with x to the right and y downwards.
struct Offset {
    int x = 0;
    int y = 0;
};

// The whole-pixel displacement near `coarse` (within `radius`) under which the part `area` (rows from the
// top) of the previous frame best matches the current one, compared on a grid of grey values.
Offset refinedOffset(const PixelBuffer& previous, const PixelBuffer& current, const Rect& area, Offset coarse,
                     int radius) {
    const int reachX = std::abs(coarse.x) + radius, reachY = std::abs(coarse.y) + radius;
    const int left = static_cast<int>(area.minX()) + reachX, right = static_cast<int>(area.maxX()) - reachX;
    const int top = static_cast<int>(area.minY()) + reachY, bottom = static_cast<int>(area.maxY()) - reachY;
    if (right <= left || bottom <= top)
        return coarse;
    // 16 evenly spaced bands of 4 neighbouring rows, about 400 points a row: enough texture to tell whole
    // pixels apart, cheap for every candidate. Neighbouring rows show vertical structure at any phase
    // (single rows spaced evenly could all fall on the same row of a repeating pattern), and points
    // close together along a row share cache lines, so a candidate reads a few thousand lines of the
    // frame rather than one line per point.
    constexpr int bands = 16, bandRows = 4;
    const int stepX = std::max(1, (right - left) / 400), bandStep = std::max(bandRows, (bottom - top) / bands);
    struct GridPoint {
        int x, y, grey;
    };
    std::vector<GridPoint> grid;
    for (int band = top; band < bottom; band += bandStep)
        for (int y = band; y < std::min(band + bandRows, bottom); ++y)
            for (int x = left; x < right; x += stepX)
                grid.push_back({x, y, greyOf(previous.row(y) + static_cast<std::size_t>(x) * 4)});

    // Candidates nearest the coarse estimate first: the right one is usually among them and matches
    // almost exactly, so every later candidate stops after a few grid points. Of equal costs the nearer
    // candidate wins, as it is met first.
    std::vector<Offset> candidates;
    for (int dy = coarse.y - radius; dy <= coarse.y + radius; ++dy)
        for (int dx = coarse.x - radius; dx <= coarse.x + radius; ++dx)
            candidates.push_back({dx, dy});
    auto distance = [&](const Offset& offset) { return std::abs(offset.x - coarse.x) + std::abs(offset.y - coarse.y); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Offset& a, const Offset& b) { return distance(a) < distance(b); });

    Offset best = coarse;
    long long bestCost = std::numeric_limits<long long>::max();
    for (const Offset& candidate : candidates) {
        long long cost = 0;
        for (const GridPoint& point : grid) {
            cost += std::abs(point.grey - greyOf(current.row(point.y + candidate.y) +
                                                 static_cast<std::size_t>(point.x + candidate.x) * 4));
            if (cost >= bestCost)
                break;
        }
        if (cost < bestCost) {
            best = candidate;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace

std::optional<PixelImage> ScreenMotionTracker::makeSample(const PixelBuffer& buffer, int frameHeight,
                                                          const Rect& sample, double scale) {
    if (!buffer.hasPixels() || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    Rect s = sample.standardized();
    if (!(s.minX() >= 0) || !(s.maxX() <= buffer.width) || !(s.width >= 1) || !(s.height >= 1))
        return std::nullopt;
    const int firstRow = static_cast<int>(std::max(0.0, frameHeight - s.maxY()));
    const int firstColumn = static_cast<int>(s.minX());
    const int sourceWidth = static_cast<int>(s.width), sourceHeight = static_cast<int>(s.height);
    if (firstRow + sourceHeight > buffer.height)
        return std::nullopt;
    const int width = std::max(1, static_cast<int>(std::round(sourceWidth * scale)));
    const int height = std::max(1, static_cast<int>(std::round(sourceHeight * scale)));

    // Area averaging: each target pixel is the mean of the source pixels whose index maps onto it.
    auto bounds = [](int target, int source) {
        std::vector<int> edges(static_cast<std::size_t>(target) + 1);
        for (int i = 0; i <= target; ++i)
            edges[i] = static_cast<int>(static_cast<long long>(i) * source / target);
        for (int i = 1; i <= target; ++i)
            edges[i] = std::max(edges[i], edges[i - 1] + 1); // upscaling repeats pixels
        for (int i = 0; i <= target; ++i)
            edges[i] = std::min(edges[i], source);
        return edges;
    };
    std::vector<int> columns = bounds(width, sourceWidth), rows = bounds(height, sourceHeight);
    // One division per target column instead of one per target pixel.
    std::vector<float> columnShare(static_cast<std::size_t>(width));
    for (int tx = 0; tx < width; ++tx) {
        const int columnBegin = std::min(columns[tx], sourceWidth - 1);
        columnShare[tx] = 1.0f / static_cast<float>(std::max(columns[tx + 1], columnBegin + 1) - columnBegin);
    }
    PixelImage grey = PixelImage::blank(width, height, PixelImage::Format::grey8);
    // Each block's rows are first added up column by column (a straight pass the compiler vectorises),
    // then the column sums of each target pixel's columns are added and divided once.
    std::vector<std::int32_t> columnSums(static_cast<std::size_t>(sourceWidth));
    for (int ty = 0; ty < height; ++ty) {
        std::fill(columnSums.begin(), columnSums.end(), 0);
        const int rowBegin = std::min(rows[ty], sourceHeight - 1), rowEnd = std::max(rows[ty + 1], rowBegin + 1);
        // Two evenly spaced rows of a taller block are enough for a registration that the full frames
        // refine, and halve what is read.
        const int rowStep = std::max(1, (rowEnd - rowBegin + 1) / 2);
        int rowCount = 0;
        for (int y = rowBegin; y < rowEnd; y += rowStep, ++rowCount) {
            const std::uint8_t* row = buffer.row(firstRow + y) + static_cast<std::size_t>(firstColumn) * 4;
            for (int x = 0; x < sourceWidth; ++x)
                columnSums[x] += greyOf(row + static_cast<std::size_t>(x) * 4);
        }
        std::uint8_t* target = grey.row(ty);
        const float rowShare = 1.0f / (256.0f * static_cast<float>(rowCount)); // greyOf is scaled by 256
        for (int tx = 0; tx < width; ++tx) {
            const int columnBegin = std::min(columns[tx], sourceWidth - 1);
            const int columnEnd = std::max(columns[tx + 1], columnBegin + 1);
            std::int32_t sum = 0; // 65,280 at most per source pixel, over a few rows and columns
            for (int x = columnBegin; x < columnEnd; ++x)
                sum += columnSums[x];
            const float mean = static_cast<float>(sum) * columnShare[tx] * rowShare;
            target[tx] = static_cast<std::uint8_t>(std::min(mean + 0.5f, 255.0f));
        }
    }
    return grey;
}

std::optional<ScreenMotionTracker::Displacement> ScreenMotionTracker::estimate(const SharedPixelBuffer& buffer,
                                                                               const std::optional<Rect>& viewport,
                                                                               const Rect& captureRect) {
    if (!buffer)
        return std::nullopt;
    if (buffer == previousBuffer && previousRect == captureRect)
        return Displacement{0, 0};
    if (!buffer->hasPixels())
        return std::nullopt;
    const double width = buffer->width, height = buffer->height;
    const Rect capture = captureRect.standardized();
    if (!(capture.width > 0) || !(capture.height > 0))
        return std::nullopt;

    Rect area = viewport.value_or(capture).insetBy(-viewportMargin, -viewportMargin).intersected(capture);
    if (area.isEmpty())
        return std::nullopt;
    Rect sample = Rect{(area.minX() - capture.minX()) * width / capture.width,
                       (area.minY() - capture.minY()) * height / capture.height, area.width * width / capture.width,
                       area.height * height / capture.height}
                      .integral()
                      .intersected({0, 0, width, height});
    if (sample.isEmpty())
        return std::nullopt;
    const bool sameGeometry = previousBuffer && previousRect == captureRect && previousSize == Size{width, height};
    if (sameGeometry && previousSample == sample && previous &&
        samePixels(*previousBuffer, *buffer, static_cast<int>(sample.minX()), static_cast<int>(height - sample.maxY()),
                   static_cast<int>(sample.width), static_cast<int>(sample.height))) {
        // A still screen: the sample would come out the same, so there is nothing to register.
        previousBuffer = buffer;
        return Displacement{0, 0};
    }
    const double scale = std::min(maximumSampleSide / std::max(sample.width, sample.height), 1.0);
    std::optional<PixelImage> current = makeSample(*buffer, buffer->height, sample, scale);
    if (!current)
        return std::nullopt;

    std::optional<Displacement> measurement;
    GreySpectrum currentSpectrum = greySpectrum(*current);
    if (sameGeometry) {
        GreySpectrum reference;
        if (previousSample == sample && previous)
            reference = previousSpectrum.isEmpty() ? greySpectrum(*previous) : std::move(previousSpectrum);
        else if (std::optional<PixelImage> resampled = makeSample(*previousBuffer, buffer->height, sample, scale))
            reference = greySpectrum(*resampled);
        if (std::optional<Point> shift = phaseCorrelationShift(reference, currentSpectrum)) {
            double dx = shift->x / scale, dy = shift->y / scale;
            if (scale < 1 && std::fabs(dx) < width && std::fabs(dy) < height) {
                // One sample pixel spans several frame pixels: settle the whole-pixel move on the frames.
                const int radius = static_cast<int>(std::ceil(1 / scale)) + 1;
                Rect rows{sample.minX(), height - sample.maxY(), sample.width, sample.height};
                Offset refined =
                    refinedOffset(*previousBuffer, *buffer, rows,
                                  {static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy))}, radius);
                dx = refined.x;
                dy = refined.y;
            }
            measurement = Displacement{dx, dy};
        }
    }

    previous = std::move(current);
    previousSpectrum = std::move(currentSpectrum);
    previousBuffer = buffer;
    previousRect = captureRect;
    previousSize = {width, height};
    previousSample = sample;
    return measurement;
}

} // namespace norvale
