// The canvas widget offscreen: what its text drawer shows when opened and after the rows change.
#include "backend/image/window/ImageTranslationCanvasView.h"

#include "backend/image/window/ImageWindowGeometry.h"
#include "backend/image/window/WidgetApplication.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace norvale {
namespace {

namespace Geometry = ImageWindowGeometry;

std::vector<ImageExtractedTextRow> manyRows(const std::string& prefix) {
    std::vector<ImageExtractedTextRow> rows;
    for (int index = 0; index < 60; ++index)
        rows.push_back({prefix + " source line " + std::to_string(index), "译文 " + std::to_string(index)});
    return rows;
}

class ImageTranslationCanvasViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ensureWidgetApplication(GuiPlatform::offscreen)); }

    // Clicks the toolbar button that opens and closes the drawer.
    static void clickDrawerButton(ImageTranslationCanvasView& canvas) {
        const Rect button = Geometry::toolbarButtonRect(Geometry::actionButtonCount - 1, canvas.width());
        const QPointF centre(button.x + button.width / 2, button.y + button.height / 2);
        ASSERT_EQ(Geometry::hitTest({centre.x(), centre.y()}, canvas.width()), Geometry::CanvasHit::drawerButton);
        QMouseEvent press(QEvent::MouseButtonPress, centre, canvas.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &press);
    }

    // The drawer stands at its top with the cursor before the first row.
    static void expectShowsFirstRow(QTextEdit& drawer, const std::string& prefix) {
        QCoreApplication::processEvents();
        ASSERT_GT(drawer.verticalScrollBar()->maximum(), 0) << "the rows should overflow the drawer";
        EXPECT_EQ(drawer.verticalScrollBar()->value(), 0);
        EXPECT_EQ(drawer.textCursor().position(), 0);
        EXPECT_NE(drawer.toPlainText().toStdString().find(prefix + " source line 0"), std::string::npos);
    }
};

TEST_F(ImageTranslationCanvasViewTest, DrawerOpensAtItsFirstRowAndReturnsThereAfterEachUpdate) {
    ImageTranslationCanvasView canvas;
    canvas.resize(900, 420);
    canvas.show();
    canvas.state.extractedRows = manyRows("first");
    canvas.rebuildTextDrawer();
    clickDrawerButton(canvas);
    ASSERT_TRUE(canvas.state.isTextDrawerOpen);
    QTextEdit* drawer = canvas.findChild<QTextEdit*>();
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(drawer->isVisible());
    expectShowsFirstRow(*drawer, "first");

    // The reader scrolls down, then the rows change: the drawer starts over at the top.
    drawer->verticalScrollBar()->setValue(drawer->verticalScrollBar()->maximum());
    canvas.state.extractedRows = manyRows("second");
    canvas.rebuildTextDrawer();
    expectShowsFirstRow(*drawer, "second");

    // Closed while scrolled down and opened again, it shows the first row.
    drawer->verticalScrollBar()->setValue(drawer->verticalScrollBar()->maximum());
    clickDrawerButton(canvas);
    clickDrawerButton(canvas);
    expectShowsFirstRow(*drawer, "second");
    canvas.hide();
}

} // namespace
} // namespace norvale
