// Overlay content view: coalesced presentations, progress placement, badge tip and drawing.
#include "realtime/shell/OverlayContentView.h"
#include "ViewTestApplication.h"
#include "imagecore/PatchRenderer.h"
#include "realtime/shell/OverlayPatchView.h"
#include "realtime/shell/OverlayPendingRegionView.h"
#include "realtime/shell/OverlayTranslationProgressView.h"

#include <QCoreApplication>
#include <QHoverEvent>

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::alphaAt;
using testing::renderedWidget;

// Drives the content view through its model. Assigning a model field only schedules a
// presentation, which happens on the next pass of the event loop, so tests call settle() before
// looking at the child views. Direct calls such as relayout() and layoutProgressView() take effect
// without that wait. Hover events go to the container, since the view itself is transparent to the
// mouse.
class OverlayContentViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }

    OverlayContentViewTest() {
        container.resize(760, 420);
        view = new OverlayContentView(model, &container);
        view->resize(760, 420);
    }

    void settle() { QCoreApplication::processEvents(); }

    // Must outlive the view: members are destroyed in reverse order, so the container deletes its
    // child view while the model still exists.
    OverlayModel model;
    QWidget container;
    OverlayContentView* view = nullptr;
};

TEST_F(OverlayContentViewTest, PresentsManyModelChangesOnce) {
    // The ten assignments collapse into one presentation that shows the last value, 9 of 20.
    for (int i = 0; i < 10; ++i)
        model.translationProgress = RealtimeTranslationProgress{i, 20};
    EXPECT_EQ(view->presentationCount(), 0) << "nothing is presented inside the change notification";
    settle();
    EXPECT_EQ(view->presentationCount(), 1);
    EXPECT_EQ(view->progressView()->progress(), (RealtimeTranslationProgress{9, 20}));

    model.statusText = "继续观察中";
    settle();
    EXPECT_EQ(view->presentationCount(), 2);
    EXPECT_EQ(view->progressView()->toolTip(), "继续观察中");
}

TEST_F(OverlayContentViewTest, IgnoresModelChangesAfterItIsGone) {
    // Leaves a presentation pending when the view is deleted on the next line.
    model.statusText = "a";
    // Deleting a child widget also removes it from its parent, so the container does not delete it
    // a second time.
    delete view;
    model.statusText = "b";
    settle();
    // There is nothing left to inspect; the test passes if neither the later change nor the
    // pending presentation reaches the deleted view.
    SUCCEED();
}

TEST_F(OverlayContentViewTest, PushesPatchesAndRegionsForTheCurrentCaptureRectangle) {
    PixelImage pixels = PixelImage::blank(10, 10, PixelImage::Format::rgba8Premultiplied);
    auto patch = std::make_shared<const ImagePatch>(pixels, Rect{0, 0, 10, 10}, Size{740, 400}, 12);
    model.frame = Rect{220, 260, 760, 420};
    model.renderedPatches = std::vector<std::shared_ptr<const ImagePatch>>{patch};
    model.renderedCaptureRect = Rect{230, 270, 740, 400};
    model.pendingTranslationRegions = RealtimePendingRegions{{{0.5, 0.5, 0.1, 0.1}}, Rect{230, 270, 740, 400}};
    settle();
    // The current capture rectangle is the panel frame inset by 10 on each side: 220 + 10 = 230,
    // 260 + 10 = 270, 760 − 20 = 740 and 420 − 20 = 400.
    EXPECT_EQ(view->patchView()->currentCapture(), (Rect{230, 270, 740, 400}));
    EXPECT_EQ(view->patchView()->patchLayers().size(), 1u);
    EXPECT_EQ(view->pendingView()->regionFrames().size(), 1u);

    // The panel moves 40 to the right; the controller relayouts before any new result arrives.
    model.frame = Rect{260, 260, 760, 420};
    view->relayout();
    // The patches were captured at x 230 and the capture area now starts at 260 + 10 = 270, so the
    // content moves by 230 − 270 = −40 to stay over its screen text.
    EXPECT_EQ(view->patchView()->contentPlaneFrame().topLeft(), QPointF(-40, 0));
    EXPECT_EQ(view->pendingView()->contentPlaneFrame().topLeft(), QPointF(-40, 0));
}

TEST_F(OverlayContentViewTest, PlacesProgressLeftOfTheCloseButtonOrOneRowLower) {
    std::vector<bool> rowChanges;
    view->onProgressRowChanged = [&](bool second) { rowChanges.push_back(second); };
    model.translationProgress = RealtimeTranslationProgress{1, 5};
    settle();
    // Close button at x 718, y 18..42: the pill is 66 wide, 8 to its left, centred on the button.
    EXPECT_EQ(view->progressView()->geometry(), QRect(644, 18, 66, 24));

    struct Case {
        const char* name;
        // Compared with the pill's left edge at 644: 644 − 637 leaves 7, too close, while 644 −
        // 636 leaves exactly 8, which is enough. Zero means the selector's place is unknown and
        // keeps the first row.
        double trailingEdge;
        bool secondRow;
    } cases[] = {{"selector far away", 300, false},
                 {"within 8 points", 637, true},
                 {"exactly 8 points away", 636, false},
                 {"not known yet", 0, false},
                 {"overlapping", 700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setModelControlTrailingEdge(c.trailingEdge);
        view->layoutProgressView();
        EXPECT_EQ(view->progressUsesSecondRow(), c.secondRow);
        EXPECT_EQ(view->progressView()->y(), c.secondRow ? 46 : 18);
    }
    // Only switches are reported. The first case keeps the initial row and the fourth repeats the
    // third, so five layouts give three entries.
    EXPECT_EQ(rowChanges, (std::vector<bool>{true, false, true}));

    // A hidden pill never moves down, however close the selector is.
    model.translationProgress = RealtimeTranslationProgress{5, 5};
    settle();
    // The trailing edge is still 700 from the last case, which alone would keep the second row; 5
    // of 5 hides the pill and so brings it back to the first.
    EXPECT_FALSE(view->progressUsesSecondRow());
    EXPECT_EQ(rowChanges.back(), false);
}

TEST_F(OverlayContentViewTest, ShowsTheBadgeTipWhileThePointerIsOverTheBadge) {
    auto hover = [&](QPointF point) {
        QHoverEvent event(QEvent::HoverMove, point, point, QPointF());
        // Sent to the parent because the view gets no pointer events of its own. Both share the
        // same origin, so the positions need no conversion.
        QCoreApplication::sendEvent(&container, &event);
    };
    hover({50, 25});
    EXPECT_TRUE(view->previewTipVisible());
    // Beside the badge in a wide panel.
    EXPECT_EQ(view->previewTipRect().topLeft(), QPointF(92, 12));
    hover({300, 200});
    EXPECT_FALSE(view->previewTipVisible());
    hover({50, 25});
    // The last position was over the badge, so the leave event alone has to hide the tip.
    QEvent leave(QEvent::HoverLeave);
    QCoreApplication::sendEvent(&container, &leave);
    EXPECT_FALSE(view->previewTipVisible());
}

TEST_F(OverlayContentViewTest, PutsTheTipBelowTheBadgeInANarrowPanel) {
    struct Case {
        int width;
        // Zero means that no left edge is fixed and the right edge is checked instead: 300 − 12 =
        // 288. At width 120 the tip stops at the left limit of 22.
        double expectedX;
    } cases[] = {{300, 0}, {120, 22}};
    for (const Case& c : cases) {
        view->resize(c.width, 300);
        QRectF tip = view->previewTipRect();
        EXPECT_EQ(tip.top(), 45) << c.width;
        EXPECT_GE(tip.left(), 22) << c.width;
        if (c.expectedX > 0)
            EXPECT_EQ(tip.left(), c.expectedX) << c.width;
        else
            EXPECT_EQ(tip.right(), c.width - 12) << c.width;
    }
}

TEST_F(OverlayContentViewTest, DrawsFrameBadgeAndCloseButtonAroundAClearInterior) {
    // Taken as a baseline, so the check below counts just the one paint that rendering causes.
    std::int64_t draws = view->drawSerial();
    QImage image = renderedWidget(*view);
    EXPECT_EQ(view->drawSerial(), draws + 1);
    EXPECT_GT(alphaAt(image, 10, 210), 100) << "frame border on the left";
    EXPECT_EQ(alphaAt(image, 380, 210), 0) << "interior stays clear";
    EXPECT_EQ(alphaAt(image, 3, 210), 0) << "outside the frame's shadow";
    QRgb badge = image.pixel(28, 27);
    EXPECT_GT(qAlpha(badge), 200);
    EXPECT_GT(qRed(badge), qBlue(badge));
    // The button's left edge is at 760 − 42 = 718; the sample lies 3 inside it, at the middle of
    // its height, 18 to 42.
    EXPECT_GT(alphaAt(image, 760 - 42 + 3, 30), 80) << "close button disc";
    EXPECT_GT(alphaAt(image, 380, 18), 40) << "move grip";
}

TEST_F(OverlayContentViewTest, LetsThePatchesBelowItShowThrough) {
    OverlayPatchView* patches = view->patchView();
    // The patch view becomes a sibling of the content view here, which stackUnder() needs, and
    // takes the container's size so that its coordinates match.
    patches->setParent(&container);
    patches->resize(container.size());
    patches->stackUnder(view);
    PixelImage pixels = PixelImage::blank(40, 20, PixelImage::Format::rgba8Premultiplied);
    // Four bytes make a pixel; setting the third and fourth gives opaque blue.
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 4) {
        pixels.bytes[i + 2] = 255;
        pixels.bytes[i + 3] = 255;
    }
    Rect capture{230, 270, 740, 400};
    model.frame = Rect{220, 260, 760, 420};
    model.renderedPatches = std::vector<std::shared_ptr<const ImagePatch>>{
        std::make_shared<const ImagePatch>(pixels, Rect{200, 200, 40, 20}, Size{740, 400}, 12)};
    model.renderedCaptureRect = capture;
    settle();
    // The patch covers 200 to 240 across and 200 to 220 down in the capture area, so (220, 210) is
    // its centre; the added 10 is the capture area's inset in the panel.
    QRgb patch = renderedWidget(container).pixel(10 + 220, 10 + 210);
    EXPECT_EQ(qAlpha(patch), 255);
    EXPECT_EQ(qBlue(patch), 255);
}

TEST_F(OverlayContentViewTest, NeverTakesClicks) {
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace norvale
