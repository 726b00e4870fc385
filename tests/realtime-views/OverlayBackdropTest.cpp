// The backdrop of the panel without a compositor: which frames call for a repaint, and where the
// pixels beneath the panel are painted.
#include "realtime/shell/OverlayBackdrop.h"

#include "ViewTestApplication.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace norvale {
namespace {

// A 200 × 100 display frame (screen rectangle (0, 0, 200, 100)) of one grey, with one pixel changed
// when asked. Rows count from the top, so screen y = 100 − row − 1.
SharedPixelBuffer displayFrame(std::uint8_t grey, std::optional<std::pair<int, int>> changedPixel = std::nullopt) {
    PixelBuffer buffer = PixelBuffer::blank(200, 100);
    for (std::size_t i = 0; i < buffer.bytes.size(); i += 4) {
        buffer.bytes[i] = buffer.bytes[i + 1] = buffer.bytes[i + 2] = grey;
        buffer.bytes[i + 3] = 255;
    }
    if (changedPixel) {
        std::uint8_t* pixel = buffer.row(changedPixel->second) + changedPixel->first * 4;
        pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(255 - grey);
    }
    return std::make_shared<const PixelBuffer>(std::move(buffer));
}

const Rect display{0, 0, 200, 100};
// Columns 50…129 and rows 20…59 of the frame.
const Rect panel{50, 40, 80, 40};

TEST(OverlayBackdropTest, AsksForARepaintOnlyWhenThePixelsUnderThePanelChangeOrItMoves) {
    OverlayBackdrop backdrop;
    EXPECT_FALSE(backdrop.covers(panel));
    EXPECT_TRUE(backdrop.setFrame(displayFrame(200), display, panel));
    EXPECT_TRUE(backdrop.covers(panel));

    struct Case {
        const char* what;
        SharedPixelBuffer frame;
        Rect panelFrame;
        bool repaint;
    } cases[] = {
        {"a new buffer with the same pixels", displayFrame(200), panel, false},
        {"a change outside the panel", displayFrame(200, std::pair{10, 10}), panel, false},
        {"a change under the panel's top-left pixel", displayFrame(200, std::pair{50, 20}), panel, true},
        {"the same frame again", nullptr, panel, false},
        {"that change undone, another just right of the panel", displayFrame(200, std::pair{130, 30}), panel, true},
        {"a new buffer with the same change", displayFrame(200, std::pair{130, 30}), panel, false},
        {"the panel moved", displayFrame(200, std::pair{130, 30}), Rect{60, 40, 80, 40}, true},
    };
    SharedPixelBuffer previous;
    for (Case& c : cases) {
        SharedPixelBuffer frame = c.frame ? c.frame : previous;
        EXPECT_EQ(backdrop.setFrame(frame, display, c.panelFrame), c.repaint) << c.what;
        previous = frame;
    }
    // A frame kept while a compositor blended the panel is painted afresh when it leaves.
    backdrop.keep(previous, display);
    EXPECT_TRUE(backdrop.setFrame(previous, display, Rect{60, 40, 80, 40}));
}

TEST(OverlayBackdropTest, PaintsThePixelsBeneathThePanelAtItsOrigin) {
    testing::ensureViewTestApplication();
    OverlayBackdrop backdrop;
    // The panel's top-left pixel is column 50, row 20 of the frame.
    backdrop.setFrame(displayFrame(40, std::pair{50, 20}), display, panel);
    QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    backdrop.draw(painter, panel);
    painter.end();
    EXPECT_EQ(qGray(image.pixel(0, 0)), 215);
    EXPECT_EQ(qGray(image.pixel(1, 0)), 40);
    EXPECT_EQ(qAlpha(image.pixel(79, 39)), 255);

    // A panel partly off the frame: the part the frame does not show stays untouched.
    Rect overhanging{170, 40, 80, 40};
    backdrop.setFrame(displayFrame(40), display, overhanging);
    image.fill(Qt::transparent);
    painter.begin(&image);
    backdrop.draw(painter, overhanging);
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(29, 10)), 255);
    EXPECT_EQ(qAlpha(image.pixel(30, 10)), 0);

    backdrop.clear();
    EXPECT_FALSE(backdrop.covers(panel));
}

} // namespace
} // namespace norvale
