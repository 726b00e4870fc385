// Long horizontal edges paired into bands, kept when their level and marks look like light text on a
// tinted bar.
#include "platform/textrecognition/LightTextBars.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace norvale {
namespace {

// A step of at least this much (of 255) between two rows is an edge.
constexpr int edgeStep = 24;
// Edges and bars are at least this wide: letters make shorter runs of steps.
constexpr int minimumBarWidth = 64;
constexpr int minimumBarHeight = 12;
constexpr int maximumBarHeight = 48;
// A bar's level lies between these: darker areas are dark themes, lighter ones pages, and the page's
// own normalisation reads both.
constexpr int darkestBarLevel = 60;
constexpr int lightestBarLevel = 215;
// Light marks stand this far above the bar's level, and cover this share of its pixels at least.
constexpr int lightMarkStep = 40;
constexpr double minimumLightMarkShare = 0.01;

// A run [left, right) of edge columns between row `y` − 1 and row `y`.
struct Edge {
    int y, left, right;
};

std::vector<Edge> longHorizontalEdges(const PixelImage& grey) {
    std::vector<Edge> edges;
    for (int y = 1; y < grey.height; ++y) {
        const std::uint8_t* above = grey.row(y - 1);
        const std::uint8_t* row = grey.row(y);
        int start = -1;
        for (int x = 0; x <= grey.width; ++x) {
            const bool step = x < grey.width && std::abs(int(row[x]) - int(above[x])) >= edgeStep;
            if (step && start < 0)
                start = x;
            if (!step && start >= 0) {
                if (x - start >= minimumBarWidth)
                    edges.push_back({y, start, x});
                start = -1;
            }
        }
    }
    return edges;
}

// Whether the band's commonest level is a mid tone with some clearly lighter marks on it.
bool holdsLightTextOnMidTone(const PixelImage& grey, int left, int top, int right, int bottom) {
    std::array<std::uint32_t, 256> histogram{};
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = grey.row(y);
        for (int x = left; x < right; ++x)
            histogram[row[x]] += 1;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(right - left) * static_cast<std::uint32_t>(bottom - top);
    std::uint32_t seen = 0;
    int median = 255;
    for (int value = 0; value < 256; ++value) {
        seen += histogram[static_cast<std::size_t>(value)];
        if (seen * 2 >= count) {
            median = value;
            break;
        }
    }
    if (median < darkestBarLevel || median > lightestBarLevel)
        return false;
    std::uint32_t light = 0;
    for (int value = median + lightMarkStep; value < 256; ++value)
        light += histogram[static_cast<std::size_t>(value)];
    return light >= minimumLightMarkShare * count;
}

} // namespace

std::vector<Rect> lightTextBars(const PixelImage& grey) {
    std::vector<Rect> bars;
    if (grey.format != PixelImage::Format::grey8 || !grey.isValid())
        return bars;
    // By row; the image's top and bottom close the bars that run along them (a page's header).
    std::vector<Edge> edges{{0, 0, grey.width}};
    for (const Edge& edge : longHorizontalEdges(grey))
        edges.push_back(edge);
    edges.push_back({grey.height, 0, grey.width});
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& top = edges[i];
        // The nearest edge far enough below that spans enough of the same columns closes the bar.
        for (std::size_t j = i + 1; j < edges.size() && edges[j].y - top.y <= maximumBarHeight; ++j) {
            const Edge& bottom = edges[j];
            const int left = std::max(top.left, bottom.left), right = std::min(top.right, bottom.right);
            if (bottom.y - top.y < minimumBarHeight || right - left < minimumBarWidth)
                continue;
            if (holdsLightTextOnMidTone(grey, left, top.y, right, bottom.y))
                bars.push_back({double(left), double(top.y), double(right - left), double(bottom.y - top.y)});
            break;
        }
    }
    // The rows of one bar's edges pair up several times over: one bar for all of them.
    std::vector<Rect> merged;
    for (const Rect& bar : bars) {
        auto overlapping = std::find_if(merged.begin(), merged.end(),
                                        [&](const Rect& other) { return !other.intersected(bar).isEmpty(); });
        if (overlapping == merged.end())
            merged.push_back(bar);
        else
            *overlapping = overlapping->united(bar);
    }
    return merged;
}

} // namespace norvale
