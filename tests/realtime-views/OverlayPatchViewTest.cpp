// Patch view: patches placed over their screen text for the current capture rectangle, layers reused.
#include "realtime/shell/OverlayPatchView.h"
#include "ViewTestApplication.h"
#include "imagecore/PatchRenderer.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::alphaAt;
using testing::renderedWidget;

// Captured-in rectangle of the fixtures: screen points, y up.
constexpr Rect capturedIn{100, 200, 400, 300};

std::shared_ptr<const ImagePatch> solidPatch(Rect pixels, std::uint8_t red) {
    PixelImage image = PixelImage::blank(static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                                         PixelImage::Format::rgba8Premultiplied);
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        image.bytes[i] = red;
        image.bytes[i + 3] = 255;
    }
    return std::make_shared<const ImagePatch>(std::move(image), pixels, Size{capturedIn.width, capturedIn.height}, 14);
}

class OverlayPatchViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }

    OverlayPatchViewTest() { view.resize(420, 320); }

    OverlayPatchView view;
};

struct PlacementCase {
    const char* name;
    Rect current;                  // the capture rectangle now
    std::vector<QPoint> covered;   // view points a patch covers
    std::vector<QPoint> uncovered; // view points that stay clear
};

TEST_F(OverlayPatchViewTest, KeepsPatchesOverTheirScreenTextWhenThePanelMoves) {
    // Patches at (60, 50) and (20, 100) of the captured area, 40 × 20 each, top-left origin.
    std::vector<std::shared_ptr<const ImagePatch>> patches{solidPatch({60, 50, 40, 20}, 255),
                                                           solidPatch({20, 100, 40, 20}, 200)};
    const PlacementCase cases[] = {
        {"unmoved", capturedIn, {{75, 65}, {35, 115}}, {{115, 65}, {75, 85}}},
        // 40 to the right: everything shifts 40 left, and what leaves the capture area is clipped.
        {"moved right", {140, 200, 400, 300}, {{35, 65}, {15, 115}}, {{75, 65}, {5, 115}}},
        // 30 up on the screen (y up): the content shifts 30 down in the view.
        {"moved up", {100, 230, 400, 300}, {{75, 95}, {35, 145}}, {{75, 65}}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.update(patches, capturedIn, c.current);
        QImage image = renderedWidget(view);
        for (QPoint point : c.covered)
            EXPECT_EQ(alphaAt(image, point.x(), point.y()), 255) << point.x() << "," << point.y();
        for (QPoint point : c.uncovered)
            EXPECT_EQ(alphaAt(image, point.x(), point.y()), 0) << point.x() << "," << point.y();
    }
    view.update(patches, capturedIn, {140, 200, 400, 300});
    EXPECT_EQ(view.contentPlaneFrame().topLeft(), QPointF(-40, 0));
    EXPECT_EQ(view.clipFrame(), QRectF(10, 10, 400, 300));
}

TEST_F(OverlayPatchViewTest, TheSamePatchObjectsOnlyFollowTheCaptureRectangle) {
    std::vector<std::shared_ptr<const ImagePatch>> patches{solidPatch({60, 50, 40, 20}, 255)};
    view.update(patches, capturedIn, capturedIn);
    qint64 contents = view.patchLayers()[0].contents.cacheKey();

    view.update(patches, capturedIn, {90, 200, 380, 320});
    ASSERT_EQ(view.patchLayers().size(), 1u);
    EXPECT_EQ(view.patchLayers()[0].contents.cacheKey(), contents);
    EXPECT_EQ(view.clipFrame(), QRectF(10, 10, 380, 320));
    EXPECT_EQ(view.contentPlaneFrame(), QRectF(10, 20, 400, 300));
}

TEST_F(OverlayPatchViewTest, ReusesLayersAndUnchangedImagesWhenThePatchSetShrinks) {
    auto first = solidPatch({0, 0, 40, 20}, 255);
    auto second = solidPatch({0, 40, 40, 20}, 255);
    auto third = solidPatch({0, 80, 40, 20}, 255);
    view.update({first, second, third}, capturedIn, capturedIn);
    qint64 firstContents = view.patchLayers()[0].contents.cacheKey();
    qint64 secondContents = view.patchLayers()[1].contents.cacheKey();

    // New patch objects: the first shares its image and moves, the second brings a new image.
    auto movedFirst = first->positioned({100, 0, 40, 20}, {capturedIn.width, capturedIn.height});
    auto newSecond = solidPatch({0, 40, 40, 20}, 100);
    view.update({movedFirst, newSecond}, capturedIn, capturedIn);

    ASSERT_EQ(view.patchLayers().size(), 2u);
    EXPECT_EQ(view.patchLayers()[0].contents.cacheKey(), firstContents);
    EXPECT_EQ(view.patchLayers()[0].frame, QRectF(100, 0, 40, 20));
    EXPECT_NE(view.patchLayers()[1].contents.cacheKey(), secondContents);
    EXPECT_EQ(qRed(view.patchLayers()[1].contents.pixel(0, 0)), 100);
}

TEST_F(OverlayPatchViewTest, HidesPatchesWithoutACapturedInRectangle) {
    auto patch = solidPatch({60, 50, 40, 20}, 255);
    view.update({patch}, capturedIn, capturedIn);
    EXPECT_FALSE(view.isContentPlaneHidden());

    view.update({patch}, std::nullopt, capturedIn);
    EXPECT_TRUE(view.isContentPlaneHidden());
    QImage image = renderedWidget(view);
    EXPECT_EQ(alphaAt(image, 75, 65), 0);
}

TEST_F(OverlayPatchViewTest, NeverTakesClicks) {
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace norvale
