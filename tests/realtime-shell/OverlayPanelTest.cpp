// The panel's shape and backdrop on a desktop without a compositing manager, and with one.
#include "realtime/shell/OverlayPanel.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QPaintEvent>

namespace norvale {
namespace {

// A whole-display frame of one light grey for a 1000 × 800 screen rectangle at the origin.
SharedPixelBuffer lightDisplayFrame() {
    PixelBuffer buffer = PixelBuffer::blank(1000, 800);
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), std::uint8_t(230));
    return std::make_shared<const PixelBuffer>(std::move(buffer));
}

// The parts of a widget painted so far.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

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

// The window keeps, where its shape hid it, pixels painted for another time or for wherever it stood
// before, and a moved window keeps those of its former place: whatever a grown shape uncovers, and the
// whole of a moved panel, is painted before the call returns, never on a later turn of a possibly busy
// event loop.
TEST(OverlayPanelTest, PaintsWhatItsShapeUncoversAndAMovedPanelAtOnce) {
    testing::offscreenApplication();
    OverlayPanel panel(Rect{100, 100, 400, 300});
    panel.setTranslucent(false);
    panel.orderFrontRegardless();
    ASSERT_TRUE(testing::processEventsUntil([&] { return panel.testAttribute(Qt::WA_Mapped); }));
    ASSERT_FALSE(panel.mask().contains(QPoint(200, 150)));
    PaintRecorder recorder(panel);

    // The first captured frame beneath it: the shape grows to the whole frame, and all of it, the
    // outline painted so far without the screen beneath included, is painted again over it.
    panel.showBackdrop(lightDisplayFrame(), Rect{0, 0, 1000, 800});
    ASSERT_TRUE(panel.mask().contains(QPoint(200, 150)));
    EXPECT_TRUE((panel.mask() - recorder.painted).isEmpty())
        << "painted " << recorder.painted.rectCount() << " rectangles of the shown panel";

    recorder.painted = QRegion();
    panel.setFrame(Rect{160, 120, 400, 300}, false);
    EXPECT_TRUE((panel.mask() - recorder.painted).isEmpty());

    // A compositing manager arrives: the shape goes, and the margin it uncovers is painted.
    recorder.painted = QRegion();
    const QRegion frameShape = panel.mask();
    panel.setTranslucent(true);
    ASSERT_TRUE(panel.mask().isEmpty());
    EXPECT_TRUE((QRegion(panel.rect()) - frameShape - recorder.painted).isEmpty());
}

} // namespace
} // namespace norvale
