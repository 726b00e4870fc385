// Model selector: a faint chip at rest, widened with the tier title while hovered or open.
#include "realtime/shell/OverlayModelSelector.h"
#include "ViewTestApplication.h"
#include "realtime/shell/ModelTierTitles.h"

#include <QEnterEvent>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace norvale {
namespace {

// Exercises the chip's two states through synthetic enter and leave events and by opening and
// closing its menu. At rest the chip is 26 wide and faint; expanded, it is opaque and as wide as
// its title plus 42. The fixture offers both tiers with the advanced one selected and collects the
// widths given to onPresentationChanged.
class OverlayModelSelectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureViewTestApplication(); }

    OverlayModelSelectorTest() {
        selector.addItem("本地基础模型", QStringLiteral("basic"));
        selector.addItem("本地高级模型", QStringLiteral("advanced"));
        selector.setCurrentIndex(1);
        // Set last, so filling and selecting the items adds nothing to `widths`.
        selector.onPresentationChanged = [this](int width) { widths.push_back(width); };
    }

    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&selector, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&selector, &event);
    }
    int expandedWidth(const QString& title) const {
        // Rounded up so that a fractional text width is not cut off: an advance of 50.3 gives 51 +
        // 42 = 93.
        return static_cast<int>(std::ceil(QFontMetricsF(selector.labelFont()).horizontalAdvance(title))) + 42;
    }

    OverlayModelSelector selector;
    std::vector<int> widths;
};

TEST_F(OverlayModelSelectorTest, WidensWhileThePointerIsOverIt) {
    // Reports the width even at rest, which is the first 26 expected in `widths`.
    selector.updatePresentation();
    EXPECT_EQ(selector.width(), 26);
    EXPECT_DOUBLE_EQ(selector.opacity(), 0.48);
    // The title follows the item's data, "advanced", while the tooltip shows the item's own text.
    EXPECT_EQ(selector.selectedTitle(), modelTierTitle(TranslationModelTier::advanced));
    EXPECT_EQ(selector.toolTip(), "本地高级模型");

    enter();
    EXPECT_TRUE(selector.isExpanded());
    EXPECT_EQ(selector.width(), expandedWidth(selector.selectedTitle()));
    EXPECT_EQ(selector.height(), 22);
    EXPECT_DOUBLE_EQ(selector.opacity(), 1.0);
    leave();
    EXPECT_EQ(selector.width(), 26);
    EXPECT_EQ(widths, (std::vector<int>{26, expandedWidth(selector.selectedTitle()), 26}));
}

TEST_F(OverlayModelSelectorTest, StaysWideWhileItsMenuIsOpen) {
    selector.show();
    selector.showPopup();
    EXPECT_TRUE(selector.isMenuOpen());
    // The pointer leaves the chip when it moves into the menu, so this must not collapse it.
    leave();
    EXPECT_TRUE(selector.isExpanded());
    // The pointer is nowhere near the chip when the menu closes: it collapses.
    QCursor::setPos(selector.mapToGlobal(QPoint(500, 500)));
    // No leave event follows the cursor's move, so closing the menu has to look at the pointer's
    // position itself.
    selector.hidePopup();
    EXPECT_FALSE(selector.isMenuOpen());
    EXPECT_FALSE(selector.isExpanded());
    EXPECT_EQ(selector.width(), 26);
}

TEST_F(OverlayModelSelectorTest, HasNoTitleForAnItemThatIsNoTier) {
    selector.addItem("其他", QStringLiteral("large"));
    selector.setCurrentIndex(2);
    EXPECT_EQ(selector.selectedTitle(), QString());
    enter();
    // An empty title has no width, leaving just the 42 of padding.
    EXPECT_EQ(selector.width(), 42);

    // With no items there is no current data to read, and updating must still work.
    OverlayModelSelector empty;
    EXPECT_EQ(empty.selectedTitle(), QString());
    empty.updatePresentation();
    EXPECT_EQ(empty.toolTip(), QString());
}

TEST_F(OverlayModelSelectorTest, DrawsInTheDisabledColourWhenDisabled) {
    // The processor symbol's die, the darkest part of the chip, drawn on white.
    auto dieColour = [&] {
        QImage image(selector.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        selector.render(&image);
        // The middle of the collapsed 26 × 22 chip.
        return QColor(image.pixel(13, 11));
    };
    selector.updatePresentation();
    QColor enabled = dieColour();
    selector.setEnabled(false);
    QColor disabled = dieColour();
    // Makes sure the sample hit the dark symbol; on the white background the comparison would say
    // nothing about the symbol.
    EXPECT_LT(enabled.lightness(), 200);
    EXPECT_NE(enabled, disabled);
}

} // namespace
} // namespace norvale
