// The canvas drawn offscreen into an image: palette, empty state, picture with translation badges,
// status progress bar and drawer panel.
#include "backend/image/window/ImageCanvasPainter.h"

#include "backend/image/window/ImageWindowGeometry.h"
#include "backend/image/window/WidgetApplication.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace norvale {
namespace {

namespace G = ImageWindowGeometry;

// The pixel positions written out in the tests below hold for this canvas size only; a change here
// means working them out again.
constexpr int canvasWidth = 920;
constexpr int canvasHeight = 620;

// Paints one state at one point per pixel, so a layout coordinate can be used directly as a pixel
// coordinate in the result.
QImage paint(const ImageCanvasState& state, const QImage* picture, bool dark = false) {
    QImage canvas(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Magenta gives them a known value, so a spot the painter
    // leaves out fails the colour checks instead of passing by chance.
    canvas.fill(Qt::magenta);
    QPainter painter(&canvas);
    paintImageCanvas(painter, QSizeF(canvasWidth, canvasHeight), state, picture,
                     ImageTranslationWindowTheme::resolve(dark));
    return canvas;
}

// The colour over another, as source-over compositing gives it.
RGBAColor over(const RGBAColor& top, const RGBAColor& bottom) {
    // Weights each channel by the top colour's alpha: red 1 at alpha 0.72 over red 0 gives 0.72.
    // The result is declared opaque, which is right only over an opaque bottom, so nested calls
    // start from the lowest layer.
    auto mix = [&](double a, double b) { return a * top.alpha + b * (1 - top.alpha); };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), 1};
}

// Allows three steps of 255 per channel, since blending and premultiplied 8-bit storage round
// differently from the floating-point colour worked out here.
void expectNear(QColor actual, QColor expected, const char* where) {
    EXPECT_NEAR(actual.red(), expected.red(), 3) << where;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << where;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << where;
}

// The progress bar's colour: the tone at 0.72 over the status pill over the toolbar.
bool isProgressBarColour(QColor color, ImageStatusTone tone) {
    // Tied to the light palette, so it suits only canvases painted with `dark` left at false.
    const ImageTranslationWindowTheme theme = ImageTranslationWindowTheme::resolve(false);
    RGBAColor bar = imageStatusToneColor(tone);
    bar.alpha = 0.72;
    QColor target = qColor(over(bar, over(theme.statusFill, theme.toolbarBackground)));
    return std::abs(color.red() - target.red()) < 12 && std::abs(color.green() - target.green()) < 12 &&
           std::abs(color.blue() - target.blue()) < 12;
}

// Every test of this program shares one offscreen widget application, made before any test draws (a
// plain Qt GUI application made first could not show widgets later).
class WidgetApplicationEnvironment : public ::testing::Environment {
public:
    // A fatal failure here makes GoogleTest skip the tests, so none of them draws without an
    // application.
    void SetUp() override { ASSERT_TRUE(ensureWidgetApplication(GuiPlatform::offscreen)); }
};
// Initialised before main() runs, which registers the environment in time for the first test.
// GoogleTest takes ownership of the object, so nothing here deletes it; the variable exists only
// to make the call happen.
[[maybe_unused]] ::testing::Environment* const widgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplicationEnvironment);

using ImageCanvasPainter = ::testing::Test;

TEST_F(ImageCanvasPainter, EmptyCanvasInEitherPalette) {
    for (bool dark : {false, true}) {
        const ImageTranslationWindowTheme theme = ImageTranslationWindowTheme::resolve(dark);
        QImage canvas = paint(ImageCanvasState{}, nullptr, dark);
        expectNear(canvas.pixelColor(4, 4), qColor(theme.toolbarBackground), "toolbar");
        expectNear(canvas.pixelColor(4, 300), qColor(theme.windowBackground), "background");
        // Asks the geometry code for the box instead of repeating its numbers, then samples 12
        // points inside the corner, away from the edge. The panel colour is composited over the
        // window background because it may be translucent.
        Rect box = G::emptyStateBox(G::contentArea(canvasWidth, canvasHeight, false));
        expectNear(canvas.pixelColor(static_cast<int>(box.x) + 12, static_cast<int>(box.y) + 12),
                   qColor(over(theme.panelFill, theme.windowBackground)), "empty-state box");
    }
    // Guards the loop above: with two equal palettes it would pass without showing that `dark` has
    // any effect.
    EXPECT_NE(ImageTranslationWindowTheme::resolve(true), ImageTranslationWindowTheme::resolve(false));
}

TEST_F(ImageCanvasPainter, PictureWithABadgeOverItsParagraph) {
    QImage picture(400, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(20, 40, 200));
    ImageCanvasState state;
    ImageTranslationBlock block;
    block.translatedText = "你好";
    block.normalizedRect = {0.25, 0.25, 0.5, 0.5};
    block.lineCount = 2;
    block.backgroundColor = {0.9, 0.1, 0.1, 1};
    block.foregroundColor = {1, 1, 1, 1};
    state.blocks.push_back(block);
    QImage canvas = paint(state, &picture);

    // The 400 × 200 picture is enlarged to the area's width: 884 × 442, centred.
    Rect imageRect = G::fittedImageRect(G::contentArea(canvasWidth, canvasHeight, false), {400, 200});
    // The scale is the smaller of 884 / 400 = 2.21 and 530 / 200 = 2.65, so the width decides: 200
    // × 2.21 = 442 high, with the 88 points left over split above and below.
    EXPECT_EQ(imageRect, (Rect{18, 116, 884, 442}));
    expectNear(canvas.pixelColor(30, 130), QColor(20, 40, 200), "picture");
    // The paragraph covers x 239...681, y 226...447; its badge starts 5 points further left.
    expectNear(canvas.pixelColor(240, 232), QColor::fromRgbF(0.9, 0.1, 0.1), "badge");
    // Seven points left of the paragraph lies beyond the badge's five-point margin, so the picture
    // must still show there.
    expectNear(canvas.pixelColor(232, 232), QColor(20, 40, 200), "left of the badge");
    // The white translation is drawn somewhere inside the badge.
    int white = 0;
    // Lightness tells text from everything behind it: the red badge is near 128 and the blue
    // picture 110, so only pixels of the white glyphs pass 200.
    for (int y = 226; y < 448; ++y)
        for (int x = 239; x < 682; ++x)
            white += canvas.pixelColor(x, y).lightness() > 200;
    // A low bound rather than an exact count, because the number of white pixels depends on the
    // installed font.
    EXPECT_GT(white, 20);
}

TEST_F(ImageCanvasPainter, ProgressBarOnlyWhileWorkingOrDone) {
    struct Case {
        const char* status;
        bool bar;
        ImageStatusTone tone;
    };
    // The tone is given for the rows without a bar as well: it is the colour that a bar drawn by
    // mistake would have.
    const Case cases[] = {
        {"正在翻译 3/4", true, ImageStatusTone::working},
        {"识别 3 处，贴回 2 处译文", true, ImageStatusTone::done},
        {"截图已取消。", false, ImageStatusTone::waiting},
        {"原图翻译失败：超时", false, ImageStatusTone::failure},
    };
    for (const Case& c : cases) {
        ImageCanvasState state;
        state.statusText = c.status;
        QImage canvas = paint(state, nullptr);
        // The bar lies 4.5 to 3 points above the pill's bottom edge (y 41).
        int toned = 0;
        // Columns 308 to 511 span the pill's 204 points. Row 37 lies wholly inside the bar, which
        // runs from 36.5 to 38.
        for (int x = 308; x < 512; ++x)
            toned += isProgressBarColour(canvas.pixelColor(x, 37), c.tone);
        // One matching pixel is enough, as a bar showing partial progress need not reach across
        // the pill.
        EXPECT_EQ(toned > 0, c.bar) << c.status << " " << toned;
    }
}

TEST_F(ImageCanvasPainter, NoStatusPillWithoutStatusOrRoom) {
    ImageCanvasState state;
    QImage blank = paint(state, nullptr);
    state.statusText = "正在识别文字...";
    QImage working = paint(state, nullptr);
    // The first strip is the pill's own rectangle and must change with the status. The second,
    // left of the pill, must not, so the status cannot disturb the controls beside it.
    EXPECT_NE(blank.copy(308, 13, 204, 28), working.copy(308, 13, 204, 28));
    EXPECT_EQ(blank.copy(0, 0, 300, 54), working.copy(0, 0, 300, 54));

    QImage narrow(797, 200, QImage::Format_ARGB32_Premultiplied);
    QImage narrowBlank(797, 200, QImage::Format_ARGB32_Premultiplied);
    for (QImage* image : {&narrow, &narrowBlank}) {
        // The painter lives for one pass of the loop, so drawing on each image has ended before
        // the two are compared.
        QPainter painter(image);
        ImageCanvasState shown = state;
        if (image == &narrowBlank)
            shown.statusText.clear();
        paintImageCanvas(painter, QSizeF(797, 200), shown, nullptr, ImageTranslationWindowTheme::resolve(false));
    }
    // At 797 points there is no room for the pill, so a status text must leave no trace at all.
    EXPECT_EQ(narrow, narrowBlank);
}

TEST_F(ImageCanvasPainter, OpenDrawerNarrowsThePicture) {
    QImage picture(400, 400, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(20, 40, 200));
    ImageCanvasState state;
    state.isTextDrawerOpen = true;
    QImage canvas = paint(state, &picture);
    const ImageTranslationWindowTheme theme = ImageTranslationWindowTheme::resolve(false);
    // Area 598 × 530: the square picture is 530 wide, centred at x 317.
    expectNear(canvas.pixelColor(317, 300), QColor(20, 40, 200), "picture");
    // The picture spans x 52 to 582, so 600 is bare background. Had the drawer not narrowed the
    // area, the picture would be centred at x 460 and reach 725, covering this point.
    expectNear(canvas.pixelColor(600, 300), qColor(theme.windowBackground), "right of the picture");
    expectNear(canvas.pixelColor(700, 600), qColor(over(theme.panelFill, theme.windowBackground)), "drawer");
}

TEST_F(ImageCanvasPainter, SelectorPillsShowTheSelectedLabel) {
    ImageCanvasState state;
    state.targetLanguageOptions = {{"zh-Hans", "简体中文"}, {"en", "英语"}};
    EXPECT_EQ(selectedOptionLabel(state.targetLanguageOptions, "en", "目标语言"), "英语");
    // An id that is not among the options gives the fallback label, as does an empty list.
    EXPECT_EQ(selectedOptionLabel(state.targetLanguageOptions, "fr", "目标语言"), "目标语言");
    EXPECT_EQ(selectedOptionLabel({}, "", "翻译引擎"), "翻译引擎");
    state.selectedTargetLanguage = "zh-Hans";
    QImage chinese = paint(state, nullptr);
    state.selectedTargetLanguage = "en";
    QImage english = paint(state, nullptr);
    // Only the strip holding the target language may change with the selection; the strip to its
    // right must stay identical pixel for pixel.
    EXPECT_NE(chinese.copy(18, 13, 116, 28), english.copy(18, 13, 116, 28));
    EXPECT_EQ(chinese.copy(142, 13, 154, 28), english.copy(142, 13, 154, 28));
}

} // namespace
} // namespace norvale
