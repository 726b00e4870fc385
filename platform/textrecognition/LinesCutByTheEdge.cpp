/*
 * Takes out of a page's found lines those cut by its top or bottom edge. The lines clear of both
 * edges give the usual height first; then a line goes when it touches a named edge, is clearly
 * lower than usual and has enough ink in the page's outermost row. Boxes may reach beyond the
 * page, so they are clamped before pixels are read.
 */
#include "platform/textrecognition/LinesCutByTheEdge.h"

#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <algorithm>
#include <cmath>

namespace norvale {

namespace {

// The inked pixels of `row` between columns `from` and `to`.
int inkInRow(const PixelImage& page, int row, int from, int to) {
    const std::uint8_t* pixels = page.row(row);
    return static_cast<int>(
        std::count_if(pixels + from, pixels + to, [](std::uint8_t v) { return v < normalizedInkLevel; }));
}

enum class Edge { none, top, bottom };

Edge edgeReached(const Rect& box, const PixelImage& page, ImageEdges edges) {
    if (box.minY() < 1)
        return edges.top ? Edge::top : Edge::none;
    if (box.maxY() > page.height - 1)
        return edges.bottom ? Edge::bottom : Edge::none;
    return Edge::none;
}

bool inkRunsOverTheEdge(const Rect& box, Edge edge, const PixelImage& page) {
    const int from = std::clamp(static_cast<int>(std::floor(box.minX())), 0, page.width);
    const int to = std::clamp(static_cast<int>(std::ceil(box.maxX())), from, page.width);
    const int first = std::clamp(static_cast<int>(std::floor(box.minY())), 0, page.height - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(box.maxY())) - 1, first, page.height - 1);
    int inkiest = 0;
    for (int row = first; row <= last; ++row)
        inkiest = std::max(inkiest, inkInRow(page, row, from, to));
    const int atEdge = inkInRow(page, edge == Edge::top ? 0 : page.height - 1, from, to);
    // With 30 inked pixels in the fullest row, the row at the edge needs 10 or more. A box without
    // ink is not cut.
    return inkiest > 0 && 3 * atEdge >= inkiest;
}

} // namespace

void dropLinesCutByTheEdge(std::vector<FoundLine>& lines, const PixelImage& page, ImageEdges edges) {
    // Ink is counted at one byte a pixel, which holds for grey8.
    if (page.format != PixelImage::Format::grey8 || page.height < 2)
        return;
    std::vector<double> heights;
    // The empty braces stand for both edges, whatever the caller named, so a line at an unnamed
    // edge does not weigh on the usual height either.
    for (const FoundLine& line : lines)
        if (edgeReached(line.box, page, {}) == Edge::none)
            heights.push_back(line.box.height);
    if (heights.empty())
        return;
    // The middle height, the upper one of two: 20, 22, 30 and 40 give 30, and a line lower than 21
    // may go.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double usual = heights[heights.size() / 2];
    std::erase_if(lines, [&](const FoundLine& line) {
        const Edge edge = edgeReached(line.box, page, edges);
        return edge != Edge::none && line.box.height < 0.7 * usual && inkRunsOverTheEdge(line.box, edge, page);
    });
}

} // namespace norvale
