// The overlay model: its initial values and the will-change signal sent before every assignment.
#include "realtime/services/OverlayModel.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Checks how the overlay model announces its changes. An assignment to a field is first compared
// with the value held; only if they differ does objectWillChange call its observers, and the new
// value is stored after that. Observers therefore run during the assignment and still read the old
// value. The tests count or record these calls, including those made while observers come and go.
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

TEST(OverlayModel, ChangingAssignmentsSignalBeforeTheValueChangesAndEqualOnesStaySilent) {
    OverlayModel model;
    std::vector<std::string> seen;
    // Recording the status text inside the callback is what proves the order, since a signal sent
    // after the assignment would record the new text.
    model.objectWillChange.subscribe([&] { seen.push_back(model.statusText.get()); });

    model.statusText = "准备实时翻译"; // the value it already holds
    model.statusText = "完成 3";
    model.statusText = "完成 3";
    model.isCapturing = true;
    model.isCapturing = true;
    model.frame = model.frame.get();
    model.renderedCaptureRect = std::nullopt;
    model.pendingTranslationRegions = RealtimePendingRegions{};
    // Only two of the assignments change anything. The first new status text signals while the old
    // text is still held; isCapturing then signals when the status is already "完成 3".
    EXPECT_EQ(seen, (std::vector<std::string>{"准备实时翻译", "完成 3"}));
    EXPECT_EQ(model.statusText.get(), "完成 3");
    EXPECT_TRUE(model.isCapturing.get());
}

TEST(OverlayModel, EqualBlocksAndTheSamePatchesStaySilent) {
    OverlayModel model;
    TranslationBlock block;
    block.id = "a";
    block.sourceText = "Settings";
    block.translatedText = "设置";
    block.normalizedRect = {0.1, 0.2, 0.3, 0.1};
    model.blocks = std::vector<TranslationBlock>{block};
    // The views compare patches by identity; a null pointer stands for one patch object here.
    const std::shared_ptr<const ImagePatch> patch;
    model.renderedPatches = std::vector<std::shared_ptr<const ImagePatch>>{patch};
    int signals = 0;
    // Subscribing after the first assignments keeps their signals out of the count.
    model.objectWillChange.subscribe([&] { ++signals; });

    // A newly built list with an equal block is no change, because blocks are compared by their
    // content.
    model.blocks = std::vector<TranslationBlock>{block};
    model.renderedPatches = std::vector<std::shared_ptr<const ImagePatch>>{patch};
    EXPECT_EQ(signals, 0);

    // Moving y from 0.2 to 0.25 makes the block differ, which gives the first signal; going from
    // one patch to none gives the second.
    block.normalizedRect.y = 0.25;
    model.blocks = std::vector<TranslationBlock>{block};
    model.renderedPatches = std::vector<std::shared_ptr<const ImagePatch>>{};
    EXPECT_EQ(signals, 2);
}

TEST(OverlayModel, ObserversCanLeaveAtAnyTimeAndLateComersWaitForTheNextChange) {
    OverlayModel model;
    int first = 0;
    int second = 0;
    int late = 0;
    // Declared ahead of the subscription because the callback captures it by reference and reads
    // it only when it runs, after subscribe has returned the real token.
    WillChangeSignal::Token firstToken = 0;
    firstToken = model.objectWillChange.subscribe([&] {
        // The callback removes itself and adds another observer while the signal is being
        // delivered, so delivery has to cope with the list changing under it. The second observer
        // must still be called.
        ++first;
        model.objectWillChange.unsubscribe(firstToken);
        model.objectWillChange.subscribe([&] { ++late; });
    });
    WillChangeSignal::Token secondToken = model.objectWillChange.subscribe([&] { ++second; });

    model.frame = Rect{0, 0, 100, 100};
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // An observer added during delivery is not called for the change that is being announced.
    EXPECT_EQ(late, 0);

    model.objectWillChange.unsubscribe(secondToken);
    model.productMode = ProductMode::realtimeWindow;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // Only the late observer is left for this change: the first removed itself and the second was
    // unsubscribed above.
    EXPECT_EQ(late, 1);
}

} // namespace
} // namespace norvale
