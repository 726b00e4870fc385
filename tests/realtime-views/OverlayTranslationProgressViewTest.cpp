// Translation progress view: shown only while a run is in progress, width by digits, clockwise arc.
#include "realtime/shell/OverlayTranslationProgressView.h"
#include "ViewTestApplication.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Feeds progress pairs and a status text to one view and reads back what the widget then reports
// or paints. The fixture builds a fresh view per test, so a test starts from the hidden state and
// no width or ring carries over. Within a test the calls build on each other: update() sets the
// state, and the getters or a rendered image are read right after it.
class OverlayTranslationProgressViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }
    OverlayTranslationProgressView view;
};

TEST_F(OverlayTranslationProgressViewTest, ShowsOnlyWhileTranslationsAreOutstanding) {
    EXPECT_TRUE(view.isHidden());
    // The view shows while the first number is below a non-zero total: 0/5 and 3/12 show, while
    // 5/5, the overshoot 6/5 and a zero total hide it.
    struct Case {
        RealtimeTranslationProgress progress;
        bool hidden;
    } cases[] = {{{0, 5}, false}, {{3, 12}, false}, {{5, 5}, true}, {{6, 5}, true}, {{2, 0}, true}, {{0, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(OverlayTranslationProgressView::progressText(c.progress).toStdString());
        view.update(c.progress, "status");
        EXPECT_EQ(view.isHidden(), c.hidden);
        // The description follows the progress even when the view is hidden, so hiding must not
        // skip the text refresh.
        EXPECT_EQ(view.accessibleDescription(), OverlayTranslationProgressView::progressText(c.progress));
    }
    EXPECT_EQ(OverlayTranslationProgressView::progressText({3, 12}), "3/12");
}

TEST_F(OverlayTranslationProgressViewTest, RefreshesTheStatusTipOnEveryUpdate) {
    view.update({1, 4}, "完成 1");
    // The counts repeat while the text changes, so an early return on equal progress would leave
    // the old tip in place.
    view.update({1, 4}, "继续观察中");
    EXPECT_EQ(view.toolTip(), "继续观察中");
    EXPECT_EQ(view.progress(), (RealtimeTranslationProgress{1, 4}));
    EXPECT_FALSE(view.accessibleName().isEmpty());
}

TEST_F(OverlayTranslationProgressViewTest, WidensWithTheDigitsOfTheTotalOnly) {
    view.update({0, 5}, "");
    EXPECT_EQ(view.preferredSize(), QSize(66, 24));
    int previous = 66;
    // Two, three and five digits. A step may keep the width, since 66 acts as a floor, but the
    // last one must exceed it.
    for (int total : {50, 500, 50000}) {
        view.update({1, total}, "");
        int width = view.preferredSize().width();
        EXPECT_GE(width, previous) << total;
        previous = width;
        // For 500 this compares 1/500 with 499/500: the room for the done count comes from the
        // total's digits, so the view does not shift mid-run.
        view.update({total - 1, total}, "");
        EXPECT_EQ(view.preferredSize().width(), width) << "counting up keeps the width";
    }
    EXPECT_GT(previous, 66);
}

TEST_F(OverlayTranslationProgressViewTest, FillsTheRingClockwiseFromTwelve) {
    view.resize(66, 24);
    // Three o'clock and nine o'clock on the ring (centre (14, 12), radius 5.5).
    auto ringPoints = [&] {
        // The centre plus and minus 5.5 gives x = 19.5 and 8.5, hence pixel columns 19 and 8 on
        // row 12.
        QImage image = testing::renderedWidget(view);
        return std::pair{qGreen(image.pixel(19, 12)), qGreen(image.pixel(8, 12))};
    };
    view.update({0, 4}, "");
    auto [emptyRight, emptyLeft] = ringPoints();
    view.update({1, 4}, ""); // a quarter: twelve to three
    auto [quarterRight, quarterLeft] = ringPoints();
    EXPECT_GT(quarterRight, emptyRight + 40);
    // An anticlockwise quarter would light nine o'clock instead, so the unchanged left point is
    // what proves the direction.
    EXPECT_LT(std::abs(quarterLeft - emptyLeft), 10);
    view.update({3, 4}, ""); // three quarters: through six to nine
    auto [mostRight, mostLeft] = ringPoints();
    EXPECT_GT(mostRight, emptyRight + 40);
    EXPECT_GT(mostLeft, emptyLeft + 40);
}

TEST_F(OverlayTranslationProgressViewTest, NeverTakesClicks) {
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace norvale
