// The overlay model: its initial values and the will-change signal sent before every assignment.
#include "realtime/services/OverlayModel.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(OverlayModel, NewModelHoldsTheInitialValues) {
    OverlayModel model;
    EXPECT_EQ(model.productMode.get(), ProductMode::clipboard);
    EXPECT_EQ(model.dockEdge.get(), OverlayDockEdge::right);
    EXPECT_TRUE(model.blocks.get().empty());
    EXPECT_TRUE(model.renderedPatches.get().empty());
    EXPECT_FALSE(model.renderedCaptureRect.get());
    EXPECT_EQ(model.frame.get(), (Rect{220, 260, 760, 420}));
    EXPECT_EQ(model.statusText.get(), "准备实时翻译");
    EXPECT_EQ(model.translationProgress.get(), (RealtimeTranslationProgress{0, 0}));
    EXPECT_EQ(model.pendingTranslationRegions.get(), RealtimePendingRegions{});
    EXPECT_FALSE(model.isCapturing.get() || model.isFrozen.get() || model.isCollapsed.get());

    EXPECT_EQ(OverlayModel("Preparing live translation").statusText.get(), "Preparing live translation");
}

TEST(OverlayModel, EveryAssignmentSignalsBeforeTheValueChangesEvenWhenItIsEqual) {
    OverlayModel model;
    std::vector<std::string> seen;
    model.objectWillChange.subscribe([&] { seen.push_back(model.statusText.get()); });

    model.statusText = "准备实时翻译";
    model.statusText = "完成 3";
    model.isCapturing = true;
    EXPECT_EQ(seen, (std::vector<std::string>{"准备实时翻译", "准备实时翻译", "完成 3"}));
    EXPECT_EQ(model.statusText.get(), "完成 3");
}

TEST(OverlayModel, ObserversCanLeaveAtAnyTimeAndLateComersWaitForTheNextChange) {
    OverlayModel model;
    int first = 0;
    int second = 0;
    int late = 0;
    WillChangeSignal::Token firstToken = 0;
    firstToken = model.objectWillChange.subscribe([&] {
        ++first;
        model.objectWillChange.unsubscribe(firstToken);
        model.objectWillChange.subscribe([&] { ++late; });
    });
    WillChangeSignal::Token secondToken = model.objectWillChange.subscribe([&] { ++second; });

    model.frame = Rect{0, 0, 100, 100};
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(late, 0);

    model.objectWillChange.unsubscribe(secondToken);
    model.productMode = ProductMode::realtimeWindow;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(late, 1);
}

} // namespace
} // namespace norvale
