// Found lines widened along their ink and joined where a reduced screen broke them.
#include "platform/textrecognition/LineInkReach.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvale {
namespace {

// A white page 300 × 60 with "letters" (2-pixel dark columns, 2 pixels apart) on rows 20-30 over the
// given column spans, a dark rule on row 18 across the whole page when asked, and a window's frame
// down the whole page in column `frame` when it is not 0.
PixelImage pageWithInk(const std::vector<std::pair<int, int>>& spans, bool ruleAbove = false, int frame = 0) {
    PixelImage page = PixelImage::blank(300, 60, PixelImage::Format::grey8);
    std::fill(page.bytes.begin(), page.bytes.end(), std::uint8_t{250});
    for (const auto& [from, to] : spans)
        for (int y = 20; y < 30; ++y)
            for (int x = from; x < to; ++x)
                if (x % 4 < 2)
                    page.row(y)[x] = 30;
    if (ruleAbove)
        for (int x = 0; x < 300; ++x)
            page.row(18)[x] = 30;
    for (int y = 0; frame > 0 && y < 60; ++y)
        page.row(y)[frame] = 30;
    return page;
}

FoundLine lineAt(double left, double right) {
    return {{left, 16, right - left, 18}, false, {}, {}};
}

TEST(LineInkReach, WidensLinesOverTheirInkAndJoinsTheOnesItBrokeApart) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> ink;
        std::vector<FoundLine> found;
        bool ruleAbove;
        int frame;
        std::vector<std::pair<double, double>> lines; // left, right of each line afterwards
    };
    const Case cases[] = {
        {"a box that stops short of its last letters", {{40, 140}}, {lineAt(38, 120)}, false, 0, {{38, 138}}},
        {"a line broken inside a word", {{40, 200}}, {lineAt(38, 100), lineAt(110, 202)}, false, 0, {{38, 202}}},
        {"two labels of a row, a line height apart",
         {{40, 100}, {120, 200}},
         {lineAt(38, 102), lineAt(118, 202)},
         false,
         0,
         {{38, 102}, {118, 202}}},
        {"ink further than two line heights beyond a box", {{40, 200}}, {lineAt(38, 100)}, false, 0, {{38, 134}}},
        {"a rule along the line's top rows", {{40, 100}}, {lineAt(38, 102)}, true, 0, {{38, 102}}},
        {"a window's frame just past the line's end", {{40, 100}}, {lineAt(38, 96)}, false, 102, {{38, 98}}},
        {"an icon's box before text", {{40, 120}}, {lineAt(40, 50)}, false, 0, {{40, 50}}},

    };
    for (const Case& c : cases) {
        std::vector<FoundLine> lines = c.found;
        reachAlongTheirInk(lines, pageWithInk(c.ink, c.ruleAbove, c.frame));
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].box.minX(), c.lines[i].first, 1) << c.what;
            EXPECT_NEAR(lines[i].box.maxX(), c.lines[i].second, 1) << c.what;
        }
    }
}

} // namespace
} // namespace norvale
