// Pending-region view: marks of the regions still inside the capture area, and one shared pulse.
#include "realtime/shell/OverlayPendingRegionView.h"
#include "ViewTestApplication.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::alphaAt;
using testing::renderedWidget;

constexpr Rect capturedIn{100, 200, 400, 300}; // screen points, y up

class OverlayPendingRegionViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }

    OverlayPendingRegionViewTest() {
        panel.resize(420, 320);
        view->resize(420, 320);
    }

    void show(std::vector<Rect> rects, const Rect& current = capturedIn) {
        view->regions = {std::move(rects), capturedIn};
        view->update(current);
    }

    QWidget panel;
    OverlayPendingRegionView* view = new OverlayPendingRegionView(&panel); // owned by the panel
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(OverlayPendingRegionViewTest, RepaintsOnlyWhenTheMarksChange) {
    view->setReduceMotionQuery([] { return true; }); // no pulse: only updates paint
    panel.show();
    show({{0.45, 0.45, 0.1, 0.1}});
    QCoreApplication::processEvents();
    PaintCounter counter;
    view->installEventFilter(&counter);

    struct Step {
        const char* name;
        std::vector<Rect> rects;
        Rect current;
        bool repaints;
    } steps[] = {
        {"same marks", {{0.45, 0.45, 0.1, 0.1}}, capturedIn, false},
        {"same marks again", {{0.45, 0.45, 0.1, 0.1}}, capturedIn, false},
        {"mark moved", {{0.2, 0.45, 0.1, 0.1}}, capturedIn, true},
        {"panel moved", {{0.2, 0.45, 0.1, 0.1}}, {110, 200, 400, 300}, true},
        {"marks gone", {}, {110, 200, 400, 300}, true},
        {"still none", {}, {130, 200, 400, 300}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        counter.paints = 0;
        show(step.rects, step.current);
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.repaints);
    }
}

TEST_F(OverlayPendingRegionViewTest, MarksOnlyTheRegionsStillInsideTheCaptureArea) {
    // Unit rectangles, bottom-left origin: top-left corner, middle, bottom-right corner.
    std::vector<Rect> rects{{0, 0.9, 0.1, 0.1}, {0.45, 0.45, 0.1, 0.1}, {0.9, 0, 0.1, 0.1}};
    struct Case {
        const char* name;
        Rect current;
        std::vector<QRectF> frames; // in the captured-in area
    } cases[] = {
        {"unmoved", capturedIn, {{0, 0, 40, 30}, {180, 135, 40, 30}, {360, 270, 40, 30}}},
        // 360 to the right: only the right-hand region is still under the panel.
        {"moved right", {460, 200, 400, 300}, {{360, 270, 40, 30}}},
        // 280 up on the screen: only the top-left region still shows, at the bottom of the capture area.
        {"moved up", {100, 480, 400, 300}, {{0, 0, 40, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(rects, c.current);
        EXPECT_EQ(view->regionFrames(), c.frames);
    }
}

TEST_F(OverlayPendingRegionViewTest, TintsTheRegionWithTheAccentColour) {
    show({{0.45, 0.45, 0.1, 0.1}});
    QImage image = renderedWidget(*view);
    QRgb inside = image.pixel(10 + 200, 10 + 150);
    EXPECT_GT(qAlpha(inside), 0);
    EXPECT_GT(qRed(inside), qBlue(inside));
    EXPECT_EQ(alphaAt(image, 10 + 150, 10 + 150), 0);
    // Outside the capture area nothing is drawn even when a region reaches there.
    show({{0.45, 0.45, 0.1, 0.1}}, {300, 200, 400, 300});
    EXPECT_EQ(alphaAt(renderedWidget(*view), 5, 160), 0);
}

TEST_F(OverlayPendingRegionViewTest, PulsesWhileRegionsShowAndRestsOtherwise) {
    show({{0.45, 0.45, 0.1, 0.1}});
    ASSERT_TRUE(view->isPulsing());
    const QObject* pulse = view->findChild<QObject*>();
    show({{0.45, 0.45, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1}});
    EXPECT_EQ(view->findChildren<QObject*>().size(), 1) << "a running pulse is kept, not doubled";
    EXPECT_EQ(view->findChild<QObject*>(), pulse);

    // All regions outside the capture area: no marks, no pulse, resting opacity.
    show({{0.45, 0.45, 0.1, 0.1}}, {1000, 200, 400, 300});
    EXPECT_TRUE(view->regionFrames().empty());
    EXPECT_FALSE(view->isPulsing());
    EXPECT_DOUBLE_EQ(view->contentPlaneOpacity(), 0.6);
}

TEST_F(OverlayPendingRegionViewTest, StopsThePulseWhenHiddenOrMotionIsReduced) {
    show({{0.45, 0.45, 0.1, 0.1}});
    view->hide();
    show({{0.45, 0.45, 0.1, 0.1}});
    EXPECT_FALSE(view->isPulsing());
    view->show();
    show({{0.45, 0.45, 0.1, 0.1}});
    EXPECT_TRUE(view->isPulsing());

    view->setReduceMotionQuery([] { return true; });
    show({{0.45, 0.45, 0.1, 0.1}});
    EXPECT_FALSE(view->isPulsing());
    EXPECT_DOUBLE_EQ(view->contentPlaneOpacity(), 0.6);
    EXPECT_EQ(view->regionFrames().size(), 1u);
}

TEST(OverlayPendingPulseTest, RisesAndFallsBetweenItsKeyValues) {
    EXPECT_NEAR(OverlayPendingRegionView::pulseOpacity(0), 0.38, 1e-6);
    EXPECT_NEAR(OverlayPendingRegionView::pulseOpacity(0.25), 0.59, 1e-3); // the midpoint of an eased half
    EXPECT_NEAR(OverlayPendingRegionView::pulseOpacity(0.5), 0.8, 1e-6);
    EXPECT_NEAR(OverlayPendingRegionView::pulseOpacity(0.75), 0.59, 1e-3);
    EXPECT_NEAR(OverlayPendingRegionView::pulseOpacity(1), 0.38, 1e-6);
    // Eased: slow at the ends of each half.
    EXPECT_LT(OverlayPendingRegionView::pulseOpacity(0.05) - 0.38, 0.42 * 0.1);
}

} // namespace
} // namespace norvale
