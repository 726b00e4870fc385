// The overlay panel's drag zones, drag frames, minimum size and first size.
#include "realtime/shell/OverlayGeometry.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(OverlayGeometry, PressesGrabCornersThenGripThenEdgesThenInterior) {
    const Size size{400, 300};
    const std::pair<Point, std::optional<ResizeHandle>> cases[] = {
        {{5, 295}, ResizeHandle::topLeft},  {{395, 295}, ResizeHandle::topRight},
        {{5, 5}, ResizeHandle::bottomLeft}, {{395, 5}, ResizeHandle::bottomRight},
        {{5, 150}, ResizeHandle::left},     {{395, 150}, ResizeHandle::right},
        {{100, 295}, ResizeHandle::top},    {{200, 5}, ResizeHandle::bottom},
        {{200, 293}, ResizeHandle::move}, // the grip wins over the top band
        {{183, 285}, ResizeHandle::move}, // grip corner
        {{182, 293}, ResizeHandle::top},  // just left of the grip
        {{22, 150}, ResizeHandle::move},  // corner width only counts near the top and bottom
        {{200, 150}, ResizeHandle::move},   {{22, 278}, ResizeHandle::topLeft},
        {{401, 150}, ResizeHandle::right},  {{-1, 150}, ResizeHandle::left}, // edge bands are open towards the outside
    };
    for (const auto& [point, handle] : cases)
        EXPECT_EQ(resizeHandle(point, size), handle) << point.x << "," << point.y;
}

TEST(OverlayGeometry, DragsMoveTheGrabbedSidesFromTheStartFrame) {
    const Rect start{100, 200, 400, 300};
    const std::tuple<ResizeHandle, double, double, Rect> cases[] = {
        {ResizeHandle::topLeft, 10, 20, {110, 200, 390, 320}},
        {ResizeHandle::topRight, 10, 20, {100, 200, 410, 320}},
        {ResizeHandle::bottomLeft, 10, 20, {110, 220, 390, 280}},
        {ResizeHandle::bottomRight, 10, 20, {100, 220, 410, 280}},
        {ResizeHandle::left, 10, 20, {110, 200, 390, 300}},
        {ResizeHandle::right, 10, 20, {100, 200, 410, 300}},
        {ResizeHandle::top, 10, 20, {100, 200, 400, 320}},
        {ResizeHandle::bottom, 10, 20, {100, 220, 400, 280}},
        {ResizeHandle::move, -500, 4000, {-400, 4200, 400, 300}}, // a move may leave every screen
        // Past the minimum: the side opposite the dragged one stays where it was.
        {ResizeHandle::left, 300, 0, {240, 200, 260, 300}},
        {ResizeHandle::right, -300, 0, {100, 200, 260, 300}},
        {ResizeHandle::bottom, 0, 250, {100, 340, 400, 160}},
        {ResizeHandle::top, 0, -250, {100, 200, 400, 160}},
        {ResizeHandle::bottomLeft, 500, 500, {240, 340, 260, 160}},
        {ResizeHandle::topRight, -500, -500, {100, 200, 260, 160}},
    };
    for (const auto& [handle, dx, dy, expected] : cases)
        EXPECT_EQ(draggedPanelFrame(handle, start, dx, dy), expected) << int(handle) << " " << dx << "," << dy;
}

TEST(OverlayGeometry, FirstPanelIsAShareOfTheVisibleFrameUpToItsCaps) {
    Size small = firstPanelSize({0, 0, 900, 600});
    EXPECT_DOUBLE_EQ(small.width, 558);
    EXPECT_DOUBLE_EQ(small.height, 204);
    EXPECT_EQ(firstPanelSize({0, 0, 2560, 1440}), (Size{900, 480}));
    EXPECT_EQ(atLeastMinimumPanelSize({5, 6, 100, 50}), (Rect{5, 6, 260, 160}));
    EXPECT_EQ(atLeastMinimumPanelSize({5, 6, 300, 200}), (Rect{5, 6, 300, 200}));
}

TEST(OverlayGeometry, CloseSquareAndCaptureAreaFollowTheBounds) {
    EXPECT_EQ(closeButtonRect({0, 0, 400, 300}), (Rect{358, 258, 24, 24}));
    EXPECT_EQ(overlayCaptureRect({100, 200, 400, 300}), (Rect{110, 210, 380, 280}));
}

} // namespace
} // namespace norvale
