// Window placement: the pure frame rule and placing a real window on the (offscreen) display.
#include "imagecore/WindowPlacement.h"
#include "imagecore/GuiApplication.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(WindowPlacement, FrameIsCentredOnThePointAndKeptInsideTheVisibleFrame) {
    struct Case {
        WindowPlacement::Size size;
        Point point;
        Rect expected;
    };
    // Worked on this frame, case one centres 900 × 480 on (720, 450): x 720 - 450 = 270, y 450 -
    // 240 = 210. Case two would start at (-430, 620) and is clamped to x 0 and y 875 - 480 = 395.
    // Case three is cut to the frame's own size, and case four is held at x 1440 - 900 = 540.
    const Rect visible{0, 0, 1440, 875};
    for (const Case& c :
         {Case{{900, 480}, {720, 450}, {270, 210, 900, 480}}, Case{{900, 480}, {20, 860}, {0, 395, 900, 480}},
          Case{{2000, 1200}, {720, 450}, {0, 0, 1440, 875}}, Case{{900, 480}, {1430, 5}, {540, 0, 900, 480}}})
        EXPECT_EQ(WindowPlacement::frame(c.size, c.point, visible), c.expected);
}

TEST(WindowPlacement, MinimumEdgesBelongToTheRectangleAndMaximumEdgesDoNot) {
    const Rect display{0, 0, 1440, 900};
    EXPECT_TRUE(WindowPlacement::contains(display, {0, 0}));
    EXPECT_TRUE(WindowPlacement::contains(display, {1439.5, 899.5}));
    EXPECT_FALSE(WindowPlacement::contains(display, {1440, 10}));
    EXPECT_FALSE(WindowPlacement::contains(display, {10, 900}));
}

TEST(WindowPlacement, PlacesAWindowOnTheDisplayUnderThePoint) {
    // Screens and windows exist only once Qt has a GUI application, so this has to come before the
    // lookup below.
    ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen));
    QScreen* display = WindowPlacement::screen(QPoint(10, 10));
    ASSERT_NE(display, nullptr);
    // A point outside every display still finds the first one.
    EXPECT_EQ(WindowPlacement::screen(QPoint(-50000, -50000)), QGuiApplication::screens().first());

    QRect available = display->availableGeometry();
    QWindow window;
    window.resize(300, 200);
    QPoint centre = available.center();
    WindowPlacement::place(window, centre);
    EXPECT_EQ(window.geometry().size(), QSize(300, 200));
    // An even width has no middle pixel (QRect::center() of 0...299 is 149), hence the slack of
    // one.
    EXPECT_LE(std::abs(window.geometry().center().x() - centre.x()), 1);

    // Centring on the corner would push half the window off the display, so the clamp must bring
    // it back to the corner exactly.
    WindowPlacement::place(window, available.topLeft());
    EXPECT_EQ(window.geometry().topLeft(), available.topLeft());
}

} // namespace
} // namespace norvale
