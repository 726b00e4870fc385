// Background and text colours from pixels: drawn text on known colours, and the estimation's rules.
#include "imagecore/ColorEstimation.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/RenderedText.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace norvale {
namespace {

using namespace colorestimation;

// Compares colours estimated from pixels with colours that are known because the tests paint them.
// One test goes the whole way: it draws a line, converts the image, recognises the text and
// estimates from the glyph boxes found. The others feed boxes, sample lists or hand-set pixels
// straight to the estimation and its helpers, so that each rule can be checked at its limit.
RGBAColor fromQt(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), 1};
}

// Compares channel by channel, alpha included, with room only for floating-point rounding. It
// suits defaults and picked constants; colours estimated from drawn pixels are compared by
// distance instead.
void expectColor(const RGBAColor& actual, const RGBAColor& expected) {
    EXPECT_DOUBLE_EQ(actual.red, expected.red);
    EXPECT_DOUBLE_EQ(actual.green, expected.green);
    EXPECT_DOUBLE_EQ(actual.blue, expected.blue);
    EXPECT_DOUBLE_EQ(actual.alpha, expected.alpha);
}

TEST(ColorEstimationOnDrawnText, FindsPageAndInkColoursOfRecognisedLines) {
    struct Case {
        QColor page;
        QColor ink;
        bool light;
    };
    // The cases cover light ink on a dark page, the reverse, and a coloured ink on a tinted page,
    // so neither colour can be found by assuming dark text.
    for (const Case& c : {Case{QColor(18, 28, 84), QColor(250, 220, 60), false}, Case{Qt::white, Qt::black, true},
                          Case{QColor(235, 240, 230), QColor(170, 30, 40), true}}) {
        testing::DrawnScene scene;
        scene.height = 140;
        scene.background = c.page;
        scene.texts = {{"Colours of a quiet harbour", 30, 50, 30, c.ink}};
        PixelImage image = pixelImageFromQImage(testing::renderScene(scene));
        std::vector<OCRLine> lines = TextRecognizer::recognize(image);
        // Must be fatal: the next line indexes the first recognised line, which would not exist if
        // nothing was read.
        ASSERT_EQ(lines.size(), 1u);
        LineStyle style = estimateParagraphColors(lines[0].glyphBoxes, image, lines[0].boundingBox);
        EXPECT_LT(colorDistance(style.background, fromQt(c.page)), 0.05) << c.page.name().toStdString();
        // Ink gets three times the page's tolerance, 0.15 against 0.05.
        EXPECT_LT(colorDistance(style.foreground, fromQt(c.ink)), 0.15) << c.ink.name().toStdString();
        EXPECT_EQ(style.background.luminance() >= 0.58, c.light);
        // The estimated text colour carries an alpha of 0.96, although the ink was drawn opaque.
        EXPECT_DOUBLE_EQ(style.foreground.alpha, 0.96);
    }
}

TEST(ColorEstimationRules, EmptyOrOutsideBoxesGiveTheDefaults) {
    PixelImage image = PixelImage::blank(10, 10, PixelImage::Format::grey8);
    // The first box starts at x = 1.2, past the right edge of the unit square; the other two have
    // no width or no height.
    for (const Rect& box : {Rect{1.2, 0.2, 0.3, 0.3}, Rect{0.2, 0.2, 0, 0.3}, Rect{0.2, 0.2, 0.3, 0}}) {
        LineStyle style = estimateParagraphColors({}, image, box);
        expectColor(style.background, RGBAColor::white());
        expectColor(style.foreground, RGBAColor::black());
    }
}

TEST(ColorEstimationRules, RobustMeanUsesTheUpperMiddleSampleAndWhiteForNone) {
    expectColor(robustMeanColor({}), RGBAColor::white());
    // Two samples far apart: the brighter is the median, the darker falls outside its band.
    expectColor(robustMeanColor({{0, 0, 0, 1}, {1, 1, 1, 1}}), {1, 1, 1, 1});
}

TEST(ColorEstimationRules, ContrastPickTurnsBetweenMidGreys) {
    // Only the side of the turn is fixed here: a grey of 0.46 still gets white, 0.47 already gets
    // black. Changing the threshold within that gap keeps the test passing.
    expectColor(contrastPick({0.46, 0.46, 0.46, 1}), RGBAColor::white());
    expectColor(contrastPick({0.47, 0.47, 0.47, 1}), RGBAColor::black());
}

TEST(ColorEstimationRules, DominantClusterNeedsEightAndNearlyHalfTheSamples) {
    RGBAColor red{0.9, 0.1, 0.1, 1}, blue{0.1, 0.1, 0.9, 1};
    std::vector<RGBAColor> ten(8, red);
    ten.insert(ten.end(), 2, blue);
    EXPECT_TRUE(dominantColorCluster(ten));
    // Leaves 7 red and 3 blue. Red still holds 70 % of the samples, so it is the minimum of eight
    // that rejects it, not the share.
    ten[0] = blue;
    EXPECT_FALSE(dominantColorCluster(ten)); // 7 of 10

    // Of 187 samples (a full inner grid) the winner needs ⌊0.48 × 187⌋ = 89.
    std::vector<RGBAColor> enough(89, red);
    std::vector<RGBAColor> tooFew(88, red);
    // The two indices give 8 × 8 = 64 different colours, so 98 samples put at most two on any one
    // of them. With 89 red the total is 187; below, 88 red and 99 others keep that total, so only
    // the red count decides.
    for (int i = 0; i < 98; ++i) // 98 samples spread over small clusters, far from red
        enough.push_back({0.06, (i % 8) / 8.0 + 0.06, ((i / 8) % 8) / 8.0 + 0.06, 1});
    EXPECT_TRUE(dominantColorCluster(enough));
    for (int i = 0; i < 99; ++i) // 99 samples spread over small clusters, far from red
        tooFew.push_back({0.06, (i % 8) / 8.0 + 0.06, ((i / 8) % 8) / 8.0 + 0.06, 1});
    EXPECT_FALSE(dominantColorCluster(tooFew)); // 88 < ⌊0.48 × 187⌋ = 89
}

TEST(ColorEstimationRules, EqualClustersGoToTheLowerBin) {
    RGBAColor dark{0.1, 0.1, 0.1, 1}, light{0.9, 0.9, 0.9, 1};
    // Both colours hold 10 of 20 samples, enough to qualify. The light ones go in first, so a rule
    // that kept the first cluster seen would fail here.
    std::vector<RGBAColor> samples(10, light);
    samples.insert(samples.end(), 10, dark);
    EXPECT_NEAR(dominantColorCluster(samples)->red, 0.1, 1e-9);
}

// A box that is 70 % one colour inside and surrounded by another: the inside colour is the background.
TEST(ColorEstimationRules, InsideColourWinsWhenTheRingDisagrees) {
    QImage drawn(400, 200, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(20, 120, 20));
    QPainter painter(&drawn);
    painter.fillRect(QRect(100, 80, 200, 40), QColor(240, 240, 240));
    // The bar covers rows 108 to 119, 12 of the box's 40, which leaves 28 rows of light grey as
    // the majority inside.
    painter.fillRect(QRect(100, 108, 200, 12), QColor(10, 10, 10)); // the lower 30 %: "text"
    painter.end();
    PixelImage image = pixelImageFromQImage(drawn);
    // In unit terms the box is x 0.25, y 0.4, width 0.5, height 0.2. It has 80 rows above and 80
    // below, so y is the same whichever way the axis runs.
    Rect box = unitRectFromPixels({100, 80, 200, 40}, 400, 200);
    LineStyle style = estimateParagraphColors({}, image, box);
    EXPECT_LT(colorDistance(style.background, {240 / 255.0, 240 / 255.0, 240 / 255.0, 1}), 0.02);
    EXPECT_LT(colorDistance(style.foreground, {10 / 255.0, 10 / 255.0, 10 / 255.0, 1}), 0.1);
}

TEST(ColorEstimationRules, WholeImageBoxUsesTheInsideForTheBackground) {
    QImage drawn(100, 100, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(200, 30, 30));
    // The box fills the unit square, so no surrounding pixels are left to take the background
    // from.
    LineStyle style = estimateParagraphColors({}, pixelImageFromQImage(drawn), {0, 0, 1, 1});
    EXPECT_LT(colorDistance(style.background, {200 / 255.0, 30 / 255.0, 30 / 255.0, 1}), 0.01);
    EXPECT_DOUBLE_EQ(style.background.alpha, 1.0);
}

TEST(ColorEstimationRules, SamplesAreReadUnpremultipliedFromTheTopRow) {
    PixelImage image = PixelImage::blank(2, 2, PixelImage::Format::rgba8Premultiplied);
    std::uint8_t* top = image.row(0);
    top[0] = 100, top[1] = 50, top[2] = 0, top[3] = 128; // half-transparent orange at the top-left
    // Unit y runs upwards: y = 1 reads row 0, the top of the image. Dividing by alpha undoes the
    // premultiplication, so red is 100 / 128 = 0.78 rather than 100 / 255.
    std::optional<RGBAColor> sample = sampleColor(image, 0, 1);
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->red, 100 / 128.0, 1e-9);
    EXPECT_NEAR(sample->alpha, 128 / 255.0, 1e-9);
    // This lands on the bottom-right pixel, which was never written and so is fully transparent.
    EXPECT_DOUBLE_EQ(sampleColor(image, 0.9, 0.1)->alpha, 0.0);
    // An image without pixels yields no sample at all, as distinct from a transparent one.
    EXPECT_FALSE(sampleColor(PixelImage{}, 0.5, 0.5));
}

} // namespace
} // namespace norvale
