// The panel's shape and backdrop on a desktop without a compositing manager, and with one.
#include "realtime/shell/OverlayPanel.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// A whole-display frame of one light grey for a 1000 × 800 screen rectangle at the origin.
SharedPixelBuffer lightDisplayFrame() {
    PixelBuffer buffer = PixelBuffer::blank(1000, 800);
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), std::uint8_t(230));
    return std::make_shared<const PixelBuffer>(std::move(buffer));
}

TEST(OverlayPanelTest, CoversItsWholeFrameOnceACapturedFrameLiesBeneathIt) {
    testing::offscreenApplication();
    OverlayPanel panel(Rect{100, 100, 400, 300});
    // Painted over the captured screen: the frame's interior is the panel's, the margin outside the
    // frame is left to the desktop (it would show the capture's fill).
    auto shapedToItsFrame = [&] {
        return panel.mask().contains(QPoint(200, 150)) && panel.mask().contains(QPoint(8, 8)) &&
               !panel.mask().contains(QPoint(2, 2)) && !panel.mask().contains(QPoint(397, 297));
    };
    panel.setTranslucent(false);
    panel.updateShape();
    // No frame yet: shaped to the outline and controls, so nothing shows black.
    EXPECT_FALSE(panel.isPaintingBackdrop());
    EXPECT_FALSE(panel.mask().isEmpty());
    EXPECT_FALSE(panel.mask().contains(QPoint(200, 150)));

    panel.showBackdrop(lightDisplayFrame(), Rect{0, 0, 1000, 800});
    EXPECT_TRUE(panel.isPaintingBackdrop());
    EXPECT_TRUE(shapedToItsFrame());

    // A compositor arrives: it blends the panel, nothing is painted beneath it, and it stays unshaped.
    panel.setTranslucent(true);
    EXPECT_FALSE(panel.isPaintingBackdrop());
    EXPECT_TRUE(panel.mask().isEmpty());
    // It leaves: the kept frame is painted again at once.
    panel.setTranslucent(false);
    EXPECT_TRUE(panel.isPaintingBackdrop());
    EXPECT_TRUE(shapedToItsFrame());

    // Moved off the captured frame, or the frame dropped: shaped to the outline again.
    panel.setFrame(Rect{1200, 100, 400, 300}, false);
    EXPECT_FALSE(panel.isPaintingBackdrop());
    EXPECT_FALSE(panel.mask().contains(QPoint(200, 150)));
    panel.setFrame(Rect{100, 100, 400, 300}, false);
    EXPECT_TRUE(shapedToItsFrame());
    panel.clearBackdrop();
    EXPECT_FALSE(panel.mask().contains(QPoint(200, 150)));
}

} // namespace
} // namespace norvale
