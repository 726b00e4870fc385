// The overlay panel, its container view and the window controller: presses, drags, the close button,
// the minimum size, the model's frame and the model selector.
#include "realtime/shell/OverlayWindowController.h"

#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/OriginalPeekTipView.h"
#include "realtime/shell/OverlayContentView.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayModelSelector.h"
#include "realtime/shell/OverlayPatchView.h"
#include "realtime/shell/OverlayPendingRegionView.h"
#include "tests/realtime-shell/ShellTestSupport.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace norvale {
namespace {

// Sends one left-button mouse event to the container at a point in its own coordinates (y up); the
// mouse is there on the screen unless `global` (Qt's global coordinates) says otherwise.
void sendMouse(OverlayContainerView& view, QEvent::Type type, Point point, std::optional<QPointF> global = {}) {
    // Qt's y runs down from the top, so the height turns the point over: in a view 300 high, y 295
    // becomes 5, near the top edge.
    QPointF local(point.x, view.height() - point.y);
    // A caller that passes `global` can keep `point` the same and still move the mouse on the
    // screen, which is how the drag test of the controller works.
    if (!global)
        global = QPointF(view.mapToGlobal(local.toPoint()));
    // Qt gives in `buttons` what is held after the event and in `button` what caused it. So a
    // release holds nothing but names the left button, and a move holds the left button but names
    // none.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, *global, button, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so callers can check the results on the next line
    // without running the event loop.
    QApplication::sendEvent(&view, &event);
}

// Records what the container reports through its callbacks, with no panel or controller behind it.
// The points passed along are ignored; only the handle and the number of calls count.
class OverlayContainerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        view.onBeginInteraction = [this](ResizeHandle handle, Point, Point) { began.push_back(handle); };
        view.onUpdateInteraction = [this](Point) { ++updates; };
        view.onEndInteraction = [this] { ++ends; };
        view.onCloseRequest = [this] { ++closes; };
    }

    // Must stay ahead of `view`: members are constructed in the order of declaration, and a
    // QWidget needs the application to exist first.
    testing::OffscreenApplicationReady ready;
    OverlayContainerView view;
    std::vector<ResizeHandle> began;
    int updates = 0;
    int ends = 0;
    int closes = 0;
};

TEST_F(OverlayContainerViewTest, PressesBeginTheHandleUnderThePointerAndDragsFollowUntilRelease) {
    const std::pair<Point, ResizeHandle> presses[] = {
        {{5, 295}, ResizeHandle::topLeft}, {{395, 5}, ResizeHandle::bottomRight}, {{5, 150}, ResizeHandle::left},
        {{200, 5}, ResizeHandle::bottom},  {{200, 293}, ResizeHandle::move},      {{150, 150}, ResizeHandle::move},
    };
    for (const auto& [point, handle] : presses) {
        // Only `began` starts afresh for each press. `updates` and `ends` run on over all six,
        // which gives the 6 and 6 checked after the loop.
        began.clear();
        sendMouse(view, QEvent::MouseButtonPress, point);
        sendMouse(view, QEvent::MouseMove, {point.x + 3, point.y + 3});
        sendMouse(view, QEvent::MouseButtonRelease, {point.x + 3, point.y + 3});
        // Comparing the whole vector also shows that the move and the release did not begin a
        // second interaction.
        EXPECT_EQ(began, std::vector<ResizeHandle>{handle}) << point.x << "," << point.y;
    }
    EXPECT_EQ(updates, 6);
    EXPECT_EQ(ends, 6);
    EXPECT_EQ(closes, 0);
}

TEST_F(OverlayContainerViewTest, TheCloseButtonClosesOnlyOnAReleaseInsideIt) {
    // For a 400 × 300 view the close square is {358, 258, 24, 24}, so (370, 270) is its middle.
    const Point close{400 - 30, 300 - 30};
    sendMouse(view, QEvent::MouseButtonPress, close);
    sendMouse(view, QEvent::MouseMove, {200, 150});
    sendMouse(view, QEvent::MouseButtonRelease, {200, 150});
    EXPECT_EQ(closes, 0);
    // None of the three can be negative, so a sum of 0 means each is 0: a press that starts on the
    // close button never turns into a drag, even when the pointer leaves the button.
    EXPECT_EQ(updates + ends + int(began.size()), 0);

    sendMouse(view, QEvent::MouseButtonPress, close);
    // (375, 265) still lies in the square, which spans 358 to 382 and 258 to 282. The release need
    // not be at the pressed point.
    sendMouse(view, QEvent::MouseButtonRelease, {close.x + 5, close.y - 5});
    EXPECT_EQ(closes, 1);

    // The next press behaves normally again.
    sendMouse(view, QEvent::MouseButtonPress, {200, 150});
    sendMouse(view, QEvent::MouseButtonRelease, {200, 150});
    EXPECT_EQ(began, std::vector<ResizeHandle>{ResizeHandle::move});
    EXPECT_EQ(ends, 1);
}

TEST_F(OverlayContainerViewTest, WithoutCallbacksPressesDoNothing) {
    OverlayContainerView bare;
    bare.resize(300, 200);
    // One point in the interior and one in the close square, so both the drag path and the close
    // path run with no callback set.
    for (Point point : {Point{150, 100}, Point{300 - 30, 200 - 30}}) {
        sendMouse(bare, QEvent::MouseButtonPress, point);
        sendMouse(bare, QEvent::MouseMove, point);
        sendMouse(bare, QEvent::MouseButtonRelease, point);
    }
    // Reaching this line is the check: a call through an unset callback would have ended the test
    // earlier.
    SUCCEED();
}

TEST_F(OverlayContainerViewTest, ShownControlsTakeTheirOwnClicksAndArrowCursor) {
    // A local child of the fixture's view. It is destroyed first, at the end of the test, and
    // takes itself off its parent then, so the view does not delete it.
    QWidget selector(&view);
    selector.setGeometry(90, 16, 40, 22); // y down: top 16
    view.modelSelector = &selector;
    // y 280 counted upwards is 20 from the top, inside the selector's rows 16 to 37.
    const Point onSelector{100, 300 - 20};
    EXPECT_EQ(view.hitTest(onSelector), &selector);
    EXPECT_EQ(view.cursorAt(onSelector), OverlayCursor::arrow);
    selector.hide();
    // With the selector hidden the same point falls through to the container, where it belongs to
    // the draggable interior.
    EXPECT_EQ(view.hitTest(onSelector), &view);
    EXPECT_EQ(view.cursorAt(onSelector), OverlayCursor::openHand);
    EXPECT_EQ(view.hitTest({500, 10}), nullptr);

    // Corners show the same up-down cursor as the top edge, although dragging them changes the
    // width too. The last point is in the close square.
    const std::pair<Point, OverlayCursor> cursors[] = {
        {{5, 295}, OverlayCursor::resizeUpDown},    {{395, 5}, OverlayCursor::resizeUpDown},
        {{5, 150}, OverlayCursor::resizeLeftRight}, {{395, 150}, OverlayCursor::resizeLeftRight},
        {{200, 295}, OverlayCursor::resizeUpDown},  {{200, 150}, OverlayCursor::openHand},
        {{370, 270}, OverlayCursor::arrow},
    };
    for (const auto& [point, cursor] : cursors)
        EXPECT_EQ(view.cursorAt(point), cursor) << point.x << "," << point.y;
}

class OverlayWindowControllerTest : public ::testing::Test {
protected:
    // The order of these members matters. The controller is built from the model, the defaults and
    // callbacks that use the counters, so it comes last; destruction runs in reverse, so it also
    // goes first.
    testing::OffscreenApplicationReady ready;
    testing::TemporaryDirectory folder;
    // Kept in a temporary folder, so a dismissed tip stored by one test does not reach another.
    UserDefaults defaults{std::filesystem::path(folder.path()) / "defaults.json"};
    OverlayModel model;
    int interactionsBegan = 0;
    int interactionsEnded = 0;
    int closes = 0;
    // The three callbacks are close, interaction began and interaction ended. They look alike to
    // the compiler, so swapping two would still build.
    OverlayWindowController controller{model, [this] { ++closes; }, [this] { ++interactionsBegan; },
                                       [this] { ++interactionsEnded; }, defaults};
};

TEST_F(OverlayWindowControllerTest, TheFirstFrameIsCentredOnTheMouseAndTheModelFollowsThePanel) {
    EXPECT_EQ(model.frame.get(), controller.panel().frame());
    EXPECT_GE(controller.panel().frame().width, minimumPanelWidth);

    controller.panel().setFrame({30, 40, 100, 50}, true);
    // The size is raised to the minimum of 260 × 160 while the origin stays, and the model
    // receives the adjusted frame, not the requested one.
    EXPECT_EQ(controller.panel().frame(), (Rect{30, 40, 260, 160}));
    EXPECT_EQ(model.frame.get(), (Rect{30, 40, 260, 160}));
}

TEST_F(OverlayWindowControllerTest, DraggingAnEdgePastTheMinimumKeepsTheOppositeEdge) {
    controller.panel().setFrame({100, 100, 400, 300}, true);
    OverlayContainerView& root = controller.rootView();
    ASSERT_EQ(root.width(), 400);

    // Taken once, before the drag: the container moves with the panel, so mapping the same local
    // point later would give another place on the screen.
    const QPointF pressed = root.mapToGlobal(QPointF(5, 150));
    sendMouse(root, QEvent::MouseButtonPress, {5, 150}, pressed);
    sendMouse(root, QEvent::MouseMove, {5, 150}, pressed + QPointF(350, 0));
    // The left edge can go right by only 400 - 260 = 140, so x stops at 240 and the right edge
    // stays at 500.
    EXPECT_EQ(controller.panel().frame(), (Rect{240, 100, 260, 300}));
    // Always from the start frame and the whole mouse motion, never from the previous step.
    sendMouse(root, QEvent::MouseMove, {5, 150}, pressed + QPointF(-50, 0));
    // From the start frame, x is 100 - 50 = 50 and the width 400 + 50 = 450. Adding the step of
    // -400 to the previous frame would have given x -160 and width 660.
    EXPECT_EQ(controller.panel().frame(), (Rect{50, 100, 450, 300}));
    sendMouse(root, QEvent::MouseButtonRelease, {5, 150}, pressed + QPointF(-50, 0));
    EXPECT_EQ(model.frame.get(), (Rect{50, 100, 450, 300}));
    EXPECT_FALSE(controller.panel().activeInteraction);
    EXPECT_EQ(interactionsBegan, 1);
    EXPECT_EQ(interactionsEnded, 1);

    // Without a drag in progress nothing moves.
    controller.resizePanel({0, 0});
    EXPECT_EQ(controller.panel().frame(), (Rect{50, 100, 450, 300}));
}

TEST_F(OverlayWindowControllerTest, TheAdvancedItemIsOfferedOnlyWhenAvailable) {
    // Set before the selector is configured, since the item text checked below is the Chinese one.
    setCurrentUIBundle(uiLocalizationBundle("zh-Hans"));
    for (bool available : {false, true}) {
        std::vector<TranslationModelTier> chosen;
        controller.configureModelSelector(TranslationModelTier::basic, available,
                                          [&](TranslationModelTier tier) { chosen.push_back(tier); });
        QComboBox& selector = controller.modelSelector();
        // The same controller is configured in both passes, so a count of 2 in the second shows
        // that the items are replaced, not added to.
        ASSERT_EQ(selector.count(), 2);
        EXPECT_FALSE(selector.isHidden());
        EXPECT_EQ(selector.currentIndex(), 0);
        EXPECT_EQ(selector.itemText(1).toStdString(), "本地高级模型");
        // QComboBox has no call to enable a single item; that state is kept in the items of its
        // standard model.
        auto* items = qobject_cast<QStandardItemModel*>(selector.model());
        ASSERT_NE(items, nullptr);
        EXPECT_TRUE(items->item(0)->isEnabled());
        EXPECT_EQ(items->item(1)->isEnabled(), available);
        // The tooltip exists only while the item is unavailable; without one, itemData gives an
        // invalid QVariant.
        EXPECT_EQ(selector.itemData(1, Qt::ToolTipRole).isValid(), !available);

        // Code can select a disabled item, which a user cannot. selectModel must therefore refuse
        // the tier by itself: the unavailable pass reports only basic, the other advanced and then
        // basic.
        selector.setCurrentIndex(1);
        controller.selectModel();
        selector.setCurrentIndex(0);
        controller.selectModel();
        std::vector<TranslationModelTier> expected{TranslationModelTier::basic};
        if (available)
            expected.insert(expected.begin(), TranslationModelTier::advanced);
        EXPECT_EQ(chosen, expected) << available;
    }
}

TEST_F(OverlayWindowControllerTest, TheCloseButtonReportsTheClose) {
    // A known size puts the close square where the presses below expect it.
    controller.panel().setFrame({100, 100, 400, 300}, true);
    sendMouse(controller.rootView(), QEvent::MouseButtonPress, {370, 270});
    sendMouse(controller.rootView(), QEvent::MouseButtonRelease, {370, 270});
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(interactionsBegan, 0);
}

TEST_F(OverlayWindowControllerTest, PeekingHidesThePatchesAndPendingMarks) {
    OverlayContentView& content = controller.contentView();
    controller.handlePeekChange(true);
    EXPECT_TRUE(content.isShowingOriginal());
    // isHidden tells whether the widget itself was hidden; isVisible would also be false whenever
    // the panel around it is not shown.
    EXPECT_TRUE(content.patchView()->isHidden());
    EXPECT_TRUE(content.pendingView()->isHidden());
    controller.handlePeekChange(false);
    EXPECT_FALSE(content.isShowingOriginal());
    EXPECT_FALSE(content.patchView()->isHidden());
    EXPECT_FALSE(content.pendingView()->isHidden());
}

TEST_F(OverlayWindowControllerTest, TheDismissedPeekTipIsGoneForGood) {
    controller.panel().setFrame({100, 100, 600, 300}, true);
    OriginalPeekTipView* tip = controller.peekTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(controller.rootView().interactiveSubview.data(), tip);
    // 224 wide, 18 in from the right edge, 48 below the top.
    EXPECT_EQ(tip->geometry().width(), 224);
    // QRect::right() is left + width - 1, hence the 1. The tip's left edge is then 600 - 18 - 224
    // = 358.
    EXPECT_EQ(tip->geometry().right() + 1, 600 - 18);
    EXPECT_EQ(tip->geometry().top(), 48);

    tip->onDismiss();
    // The tip may be gone once the events have run, so the checks below ask the controller and do
    // not touch `tip`.
    testing::drainEvents();
    EXPECT_EQ(controller.peekTip(), nullptr);
    EXPECT_EQ(controller.rootView().interactiveSubview.data(), nullptr);
    EXPECT_EQ(defaults.value(OverlayWindowController::peekTipDismissedKey), Json(true));

    // A second controller with its own model shares just the defaults, so the stored value alone
    // keeps the tip from being made.
    OverlayModel otherModel;
    OverlayWindowController later(
        otherModel, [] {}, [] {}, [] {}, defaults);
    EXPECT_EQ(later.peekTip(), nullptr);
    EXPECT_EQ(later.rootView().interactiveSubview.data(), nullptr);
}

} // namespace
} // namespace norvale
