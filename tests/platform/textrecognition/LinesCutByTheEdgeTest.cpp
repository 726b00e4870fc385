#include "platform/textrecognition/LinesCutByTheEdge.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// A white grey8 page 200 wide with "lines" of letters: boxes whose letters are black strokes two
// columns wide every five columns from page row `inkFrom` to `inkTo`, then a descender every forty
// columns down to `descendersTo` (rows clipped to the page).
struct Page {
    PixelImage image;
    std::vector<FoundLine> lines;

    explicit Page(int height) {
        image.width = 200;
        image.height = height;
        image.format = PixelImage::Format::grey8;
        image.bytesPerRow = 200;
        image.bytes.assign(static_cast<std::size_t>(200 * height), 255);
    }
    void addLine(int inkFrom, int inkTo, int descendersTo = 0) {
        const int top = std::max(0, inkFrom), bottom = std::min(image.height, std::max(inkTo, descendersTo));
        for (int y = top; y < bottom; ++y)
            for (int x = 10; x < 190; ++x)
                if (x % (y < inkTo ? 5 : 40) < 2)
                    image.bytes[static_cast<std::size_t>(y * 200 + x)] = 0;
        FoundLine line;
        line.box = Rect{8, double(top), 184, double(bottom - top)};
        lines.push_back(line);
    }
};

std::vector<double> topsOf(const std::vector<FoundLine>& lines) {
    std::vector<double> tops;
    for (const FoundLine& line : lines)
        tops.push_back(line.box.y);
    return tops;
}

TEST(LinesCutByTheEdge, DropsTheLinesWhoseLettersTheTopOrBottomEdgeOfTheImageCuts) {
    Page page(100);
    page.addLine(-10, 8); // its lower half only
    page.addLine(20, 40);
    page.addLine(50, 70);
    page.addLine(88, 110); // its upper half only
    std::vector<FoundLine> ofARegion = page.lines;
    dropLinesCutByTheEdge(page.lines, page.image);
    EXPECT_EQ(topsOf(page.lines), (std::vector<double>{20, 50}));
    // A region inside the image: its caller reads on beyond its edges.
    dropLinesCutByTheEdge(ofARegion, page.image, {false, false});
    EXPECT_EQ(ofARegion.size(), 4u);
}

TEST(LinesCutByTheEdge, KeepsWholeLinesAtTheEdgesAndALineAlone) {
    Page atEdges(100);
    atEdges.addLine(0, 20); // whole, on the top edge
    atEdges.addLine(40, 60);
    atEdges.addLine(88, 96, 104); // cut only through its descenders: little ink on the edge row
    dropLinesCutByTheEdge(atEdges.lines, atEdges.image);
    EXPECT_EQ(atEdges.lines.size(), 3u);

    Page alone(30);
    alone.addLine(20, 40); // nothing to compare its height with
    dropLinesCutByTheEdge(alone.lines, alone.image);
    EXPECT_EQ(alone.lines.size(), 1u);
}

} // namespace
} // namespace norvale
