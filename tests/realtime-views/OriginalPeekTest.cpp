// Source-text peek: Shift alone peeks; changes are reported once; the hint's dismiss button.
#include "ViewTestApplication.h"
#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/OriginalPeekController.h"
#include "realtime/shell/OriginalPeekTipView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Feeds the peek controller made-up modifier keys and records what it reports. A test sets
// `flags`, the controller reads them through its modifierFlags callback, and onChange appends to
// `changes`. Starting reads the keys at once, but later key changes are noticed only by polling,
// so such tests must run the event loop. The hint view is tested separately, without the
// controller.
constexpr std::uint64_t capsLock = 0x10000;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;

class OriginalPeekTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, so the application exists by the time the
    // controller member is constructed.
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }

    OriginalPeekTest() {
        // Reads the member at each call, so a later assignment to `flags` is seen by the next
        // poll.
        controller.modifierFlags = [this] { return flags; };
        controller.onChange = [this](bool peeking) { changes.push_back(peeking); };
    }

    // Runs the event loop until the condition holds, at most a second.
    bool eventually(const std::function<bool()>& condition) {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asks once more, so a condition that came true in the last round before the time limit
        // still counts.
        return condition();
    }

    // Declared before the controller, and so destroyed after it, which keeps `flags` and `changes`
    // alive for the callbacks as long as the controller exists.
    std::uint64_t flags = 0;
    std::vector<bool> changes;
    OriginalPeekController controller;
};

TEST_F(OriginalPeekTest, PeeksWithShiftAloneAmongTheModifiers) {
    // Caps lock and the function key bit are ignored, while command, option or control beside
    // Shift rules the peek out.
    struct Case {
        std::uint64_t flags;
        bool peeking;
    } cases[] = {{shift, true},
                 {shift | capsLock, true},
                 {shift | 0x800000 /* function key */, true},
                 {shift | command, false},
                 {shift | option, false},
                 {shift | control, false},
                 {0, false},
                 {capsLock, false}};
    for (const Case& c : cases)
        EXPECT_EQ(OriginalPeekController::isPeekFlags(c.flags), c.peeking) << std::hex << c.flags;
}

TEST_F(OriginalPeekTest, ReportsEachChangeOfTheKeysWhilePolling) {
    controller.start();
    EXPECT_TRUE(controller.isStarted());
    flags = shift;
    ASSERT_TRUE(eventually([&] { return controller.isPeeking(); }));
    flags = shift | capsLock;
    // One pass may or may not include a poll; either way, adding caps lock must not show up in
    // `changes`.
    QCoreApplication::processEvents();
    flags = 0;
    ASSERT_TRUE(eventually([&] { return !controller.isPeeking(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(OriginalPeekTest, StoppingEndsARunningPeekOnce) {
    flags = shift;
    controller.start();
    // No events have been processed yet, so this report comes from start() itself.
    EXPECT_EQ(changes, (std::vector<bool>{true}));
    controller.stop();
    controller.stop();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller.isStarted());

    // Stopping while not peeking reports nothing.
    flags = 0;
    controller.start();
    controller.stop();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(OriginalPeekTest, RestartingReportsAHeldShiftAsOffThenOn) {
    flags = shift;
    controller.start();
    controller.start();
    // The second start ends the running peek first, giving false, and then reads the held Shift
    // again, giving true.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(controller.isStarted());
}

TEST(OriginalPeekTipViewTest, DismissButtonCallsBack) {
    testing::ensureViewTestApplication();
    OriginalPeekTipView tip;
    int dismissed = 0;
    tip.onDismiss = [&] { ++dismissed; };
    // Looked up by object name, so the view must give its button this identifier.
    QPushButton* button = tip.findChild<QPushButton*>(OriginalPeekTipView::dismissIdentifier);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(tip.label()->text().toStdString(), localizedString("按住 Shift 可查看原文"));
    EXPECT_EQ(button->text().toStdString(), localizedString("知道了"));
    EXPECT_EQ(button->toolTip().toStdString(), localizedString("不再提示"));
    EXPECT_GE(tip.sizeHint().height(), 30);
    EXPECT_TRUE(tip.label()->wordWrap());
}

} // namespace
} // namespace norvale
