// Where the image window puts its toolbar, picture, drawer and status, and how big the window is.
#include "backend/image/window/ImageWindowGeometry.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

namespace G = ImageWindowGeometry;

// Counted from the right, the buttons are 104, 74, 104 and 72 wide with 8 between neighbours. The
// last one ends at width - 122 + 104, which leaves 18.
TEST(ImageWindowGeometry, ButtonsEndEighteenPointsFromTheRightEdge) {
    const double width = 920;
    // The rectangle is in parentheses because the commas inside its braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(G::toolbarButtonRect(0, width), (Rect{width - 396, 13, 72, 28}));
    EXPECT_EQ(G::toolbarButtonRect(1, width), (Rect{width - 316, 13, 104, 28}));
    EXPECT_EQ(G::toolbarButtonRect(2, width), (Rect{width - 204, 13, 74, 28}));
    EXPECT_EQ(G::toolbarButtonRect(3, width), (Rect{width - 122, 13, 104, 28}));
}

// Rectangles include their left and top edges but not their bottom: the buttons run from y 13 to
// 41, so y 40 hits the drawer button and y 41 misses it. At x 138 the point falls in the gap
// between the two pills.
TEST(ImageWindowGeometry, ClicksHitPillsAndButtons) {
    struct Case {
        Point point;
        G::CanvasHit hit;
    };
    const Case cases[] = {
        {{18, 13}, G::CanvasHit::targetLanguagePill},
        {{133, 40}, G::CanvasHit::targetLanguagePill},
        {{138, 20}, G::CanvasHit::none},
        {{142, 20}, G::CanvasHit::enginePill},
        {{530, 20}, G::CanvasHit::pasteButton},
        {{610, 20}, G::CanvasHit::chooseImageButton},
        {{720, 20}, G::CanvasHit::screenshotButton},
        {{890, 40}, G::CanvasHit::drawerButton},
        {{890, 41}, G::CanvasHit::none},
        {{400, 25}, G::CanvasHit::none}, // the status pill
        {{400, 300}, G::CanvasHit::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::hitTest(c.point, 920), c.hit) << c.point.x << "," << c.point.y;
}

// Without the drawer the area is 920 - 36 wide and 620 - 72 - 18 high. At 400 wide the open drawer
// would leave 400 - 36 - 286 = 78, so the minimum of 180 applies. The scroll area's height is 620
// - 102 - 16 = 502, and at a height of 40 the negative result becomes 0.
TEST(ImageWindowGeometry, ContentAreaAndDrawer) {
    EXPECT_EQ(G::contentArea(920, 620, false), (Rect{18, 72, 884, 530}));
    EXPECT_EQ(G::contentArea(920, 620, true), (Rect{18, 72, 598, 530})); // 286 narrower
    EXPECT_EQ(G::contentArea(400, 300, true), (Rect{18, 72, 180, 210})); // never below 180
    EXPECT_EQ(G::drawerPanelRect(920, 620), (Rect{648, 54, 272, 566}));
    EXPECT_EQ(G::drawerScrollRect(920, 620), (Rect{664, 102, 240, 502}));
    EXPECT_EQ(G::drawerScrollRect(920, 40), (Rect{664, 102, 240, 0}));
}

TEST(ImageWindowGeometry, StatusPillWidthFollowsItsLabelWithinItsRoom) {
    // Room at 920: from 308 to 920 - 408 = 512.
    EXPECT_EQ(G::statusPillRect(920, 20), (Rect{512 - 76, 13, 76, 28}));    // at least 76
    EXPECT_EQ(G::statusPillRect(920, 50.2), (Rect{512 - 93, 13, 93, 28}));  // ceil(label) + 42
    EXPECT_EQ(G::statusPillRect(920, 300), (Rect{512 - 156, 13, 156, 28})); // at most 156
    EXPECT_EQ(G::statusPillRect(800, 300), (Rect{308, 13, 84, 28}));        // never wider than the room
    EXPECT_EQ(G::statusPillRect(798, 100), (Rect{308, 13, 82, 28}));
    // A label of 20 needs a pill of just 76, which the 81.5 left here could hold. The room itself
    // is what counts, so no pill is returned.
    EXPECT_FALSE(G::statusPillRect(797.5, 20)); // room below 82
}

// The smaller of the two scales wins and the picture is centred: 100 by 50 grows by 8.84 to 884 by
// 442, leaving 44 above it. A picture with no width gets the whole area, so there is no division
// by zero. The empty-state insets have minimums of 18 and 24, which replace 12 and 18 in the 100
// by 100 area.
TEST(ImageWindowGeometry, PictureFillsTheAreaKeepingItsShape) {
    const Rect area{18, 72, 884, 530};
    EXPECT_EQ(G::fittedImageRect(area, {100, 50}), (Rect{18, 116, 884, 442})); // enlarged to the sides
    EXPECT_EQ(G::fittedImageRect(area, {1060, 1060}), (Rect{195, 72, 530, 530}));
    EXPECT_EQ(G::fittedImageRect(area, {0, 50}), area);
    EXPECT_EQ(G::emptyStateBox(area), area.insetBy(884 * 0.12, 530 * 0.18));
    EXPECT_EQ(G::emptyStateBox({0, 0, 100, 100}), (Rect{18, 24, 64, 52}));
}

// The smaller screen gives 78% of its width and 74% of its height. On the larger one those shares
// would exceed 920 by 620, so that size is used and centred.
TEST(ImageWindowGeometry, FirstWindowSizeComesFromTheScreen) {
    EXPECT_EQ(G::initialWindowFrame(Rect{0, 0, 1440, 875}), (Rect{260, 127.5, 920, 620}));
    Rect smaller = G::initialWindowFrame(Rect{0, 0, 1000, 700});
    EXPECT_DOUBLE_EQ(smaller.width, 780);
    EXPECT_DOUBLE_EQ(smaller.height, 518);
    EXPECT_EQ(G::initialWindowFrame(std::nullopt).width, 920);
}

// The large picture is scaled to 82% of the screen height, 717.5, which makes it 1076.25 wide. The
// window adds 54 to the height, and an open drawer adds 272 to the width.
TEST(ImageWindowGeometry, WindowFitsThePictureOnTheScreen) {
    const Rect screen{0, 0, 1440, 875};
    EXPECT_EQ(G::fittedWindowFrame(screen, {400, 200}, false), (Rect{360, 257.5, 720, 360}));
    EXPECT_EQ(G::fittedWindowFrame(screen, {400, 200}, true).width, 720); // 400 + 272 is still below
    Rect large = G::fittedWindowFrame(screen, {3000, 2000}, false);
    EXPECT_DOUBLE_EQ(large.width, 1076.25);
    EXPECT_DOUBLE_EQ(large.height, 771.5);
    Rect withDrawer = G::fittedWindowFrame(screen, {3000, 2000}, true);
    EXPECT_DOUBLE_EQ(withDrawer.width, 1348.25);
    // A picture one point wide gets the same frame as one of 900 by 560, not a frame derived from
    // its own shape.
    EXPECT_EQ(G::fittedWindowFrame(screen, {1, 500}, false), G::fittedWindowFrame(screen, {900, 560}, false));
}

} // namespace
} // namespace norvale
