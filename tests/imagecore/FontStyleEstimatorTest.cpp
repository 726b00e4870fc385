// Line styles from drawn text, the reasons to fall back, and the paragraph analyses of source lines.
#include "imagecore/FontStyleEstimator.h"
#include "imagecore/GuiApplication.h"
#include "imagecore/QtImageBridge.h"
#include "tests/support/images/RenderedText.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

namespace norvale {
namespace {

using namespace FontStyleEstimator;

// Candidates are typeset with Qt, which needs the application object.
class FontStyleEstimation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen)); }
};

const RGBAColor ink{0.1, 0.1, 0.1, 0.96};
const RGBAColor page{1, 1, 1, 1};

struct DrawnLine {
    PixelImage image;
    Rect lineRect;     // the ink grown by 4 pixels
    double lineHeight; // the grown rectangle's height
};

DrawnLine drawLine(const testing::DrawnText& text, QColor background = Qt::white) {
    testing::DrawnScene scene;
    scene.width = 900;
    scene.height = 200;
    scene.background = background;
    scene.texts = {text};
    QRect inkBox = testing::inkBounds(text).adjusted(-4, -4, 4, 4);
    Rect lineRect{double(inkBox.x()), double(inkBox.y()), double(inkBox.width()), double(inkBox.height())};
    return {pixelImageFromQImage(testing::renderScene(scene)), lineRect, lineRect.height};
}

testing::DrawnText sample(const char* text, const char* family, bool bold, double size = 40) {
    return {text, 30, 60, size, QColor(25, 25, 25), family, bold};
}

// The fallback style, with the text colour passed through unchanged (alpha included).
void expectFallback(const Style& style, double lineHeight, const RGBAColor& foreground = ink) {
    EXPECT_EQ(style.fontName, "Helvetica");
    EXPECT_EQ(style.textColor.red, foreground.red);
    EXPECT_EQ(style.textColor.green, foreground.green);
    EXPECT_EQ(style.textColor.blue, foreground.blue);
    EXPECT_EQ(style.textColor.alpha, foreground.alpha);
    EXPECT_FALSE(style.isBold);
    EXPECT_FALSE(style.isSerif);
    EXPECT_DOUBLE_EQ(style.fontSize, std::clamp(1.15 * lineHeight, 8.0, 180.0));
    EXPECT_FALSE(style.inkRect.has_value());
}

TEST_F(FontStyleEstimation, TellsSerifBoldNarrowAndPlainFacesApart) {
    struct Case {
        testing::DrawnText text;
        const char* fontName;
    };
    // A serif face wins only by a clear margin, which the thin serifs and hairlines of this text give.
    const char* line = "Settings and preferences";
    for (const Case& c :
         {Case{sample(line, "Liberation Serif", false, 22), "TimesNewRomanPSMT"},
          Case{sample(line, "Liberation Serif", false, 60), "TimesNewRomanPSMT"},
          Case{sample(line, "Nimbus Sans", true), "Helvetica-Bold"},
          Case{sample(line, "DejaVu Sans", true), "Helvetica-Bold"},
          Case{sample(line, "Nimbus Sans", false), "Helvetica"}, Case{sample(line, "DejaVu Sans", false), "Helvetica"},
          Case{sample(line, "Liberation Sans Narrow", false), "ArialNarrow"},
          Case{sample(line, "Liberation Sans Narrow", true), "ArialNarrow-Bold"}}) {
        SCOPED_TRACE(c.text.family.toStdString() + (c.text.bold ? " bold " : " ") + std::to_string(c.text.pixelSize));
        DrawnLine drawn = drawLine(c.text);
        Style style = estimateLineStyle(line, drawn.image, drawn.lineRect, drawn.lineHeight, ink, page);
        EXPECT_EQ(style.fontName, c.fontName);
        EXPECT_EQ(style.isSerif, style.fontName.starts_with("Times"));
        EXPECT_EQ(style.isBold, style.fontName.ends_with("Bold") || style.fontName.ends_with("BoldMT"));
        EXPECT_TRUE(style.inkRect.has_value());
    }
}

TEST_F(FontStyleEstimation, SizeFollowsTheInkHeightAndTheInkRectHugsTheGlyphs) {
    for (double size : {18.0, 40.0, 90.0}) {
        SCOPED_TRACE(size);
        testing::DrawnText text = sample("Boats drift home", "Liberation Serif", false, size);
        DrawnLine drawn = drawLine(text);
        Style style = estimateLineStyle(text.text, drawn.image, drawn.lineRect, drawn.lineHeight, ink, page);
        EXPECT_NEAR(style.fontSize, size, 0.08 * size);
        ASSERT_TRUE(style.inkRect.has_value());
        QRect glyphs = testing::inkBounds(text);
        double step = std::max(std::floor(drawn.lineHeight / 32), 1.0);
        EXPECT_NEAR(style.inkRect->x, glyphs.x(), step + 1);
        EXPECT_NEAR(style.inkRect->y, glyphs.y(), step + 1);
        EXPECT_NEAR(style.inkRect->width, glyphs.width(), 2 * step + 1);
        EXPECT_NEAR(style.inkRect->height, glyphs.height(), 2 * step + 1);
    }
}

TEST_F(FontStyleEstimation, LightTextOnDarkBackgroundKeepsTheGivenColour) {
    testing::DrawnText text = sample("Night market open", "Nimbus Sans", true);
    text.color = QColor(250, 230, 120);
    DrawnLine drawn = drawLine(text, QColor(20, 30, 70));
    const RGBAColor yellow{250 / 255.0, 230 / 255.0, 120 / 255.0, 0.96};
    const RGBAColor navy{20 / 255.0, 30 / 255.0, 70 / 255.0, 1};
    Style style = estimateLineStyle(text.text, drawn.image, drawn.lineRect, drawn.lineHeight, yellow, navy);
    EXPECT_TRUE(style.isBold);
    EXPECT_FALSE(style.isSerif);
    ASSERT_TRUE(style.inkRect.has_value());
    EXPECT_EQ(style.textColor.red, yellow.red);
    EXPECT_EQ(style.textColor.alpha, 0.96);

    // The same line measured with the colours swapped finds the page as ink: solid, so it falls back.
    Style swapped = estimateLineStyle(text.text, drawn.image, drawn.lineRect, drawn.lineHeight, navy, yellow);
    expectFallback(swapped, drawn.lineHeight, navy);
}

TEST_F(FontStyleEstimation, AccentedLatinIsEstimatedAndOtherScriptsFallBack) {
    struct Case {
        const char* text;
        bool estimated;
    };
    for (const Case& c :
         {Case{"Crème brûlée façade", true}, Case{"Łódź Ǆemal ȍȁ", true}, Case{"Hi", false}, Case{"12 345 678", false},
          Case{"A1 b2 c", false}, Case{"你好世界你好", false}, Case{"こんにちは世界", false}, Case{"안녕하세요", false},
          Case{"Привет мир", false}, Case{"Καλημέρα κόσμε", false}, Case{"Hello мир", false}}) {
        SCOPED_TRACE(c.text);
        // The pixels are the same Latin line in every case: only the text decides.
        DrawnLine drawn = drawLine(sample("Crème brûlée façade", "Nimbus Sans", false));
        Style style = estimateLineStyle(c.text, drawn.image, drawn.lineRect, drawn.lineHeight, ink, page);
        EXPECT_EQ(style.inkRect.has_value(), c.estimated);
        if (!c.estimated)
            expectFallback(style, drawn.lineHeight);
    }
}

TEST_F(FontStyleEstimation, RectanglesTooSmallTooTallOrOutsideFallBack) {
    DrawnLine drawn = drawLine(sample("Harbour lights", "Nimbus Sans", false));
    const Rect r = drawn.lineRect;
    const double h = drawn.lineHeight;
    struct Case {
        Rect rect;
        double lineHeight;
        bool estimated;
    };
    for (const Case& c :
         {Case{r, h, true}, Case{{r.x, r.y, 8, r.height}, h, false}, Case{{r.x, r.y, r.width, 5}, 5, false},
          Case{{r.x, r.y, r.width, 1.3 * 40}, 40, false}, Case{r, r.height / 1.3 + 0.01, true},
          Case{{2000, r.y, r.width, r.height}, h, false}, Case{{r.x, -400, r.width, r.height}, h, false},
          Case{{std::nan(""), r.y, r.width, r.height}, h, false}, Case{r, std::nan(""), false}}) {
        SCOPED_TRACE(
            ::testing::PrintToString(std::vector{c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.lineHeight}));
        Style style = estimateLineStyle("Harbour lights", drawn.image, c.rect, c.lineHeight, ink, page);
        EXPECT_EQ(style.inkRect.has_value(), c.estimated) << style.fontName;
        EXPECT_GE(style.fontSize, 8);
        EXPECT_LE(style.fontSize, 180);
    }
}

// An image of `width` × `height` white pixels with `paint` deciding which become near-black.
template <class Paint> PixelImage paintedImage(int width, int height, Paint paint) {
    PixelImage image = PixelImage::blank(width, height, PixelImage::Format::rgba8Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.row(y) + 4 * x;
            std::uint8_t value = paint(x, y) ? 20 : 255;
            pixel[0] = pixel[1] = pixel[2] = value;
            pixel[3] = 255;
        }
    return image;
}

TEST_F(FontStyleEstimation, InkThatIsMissingSolidOrSparseFallsBack) {
    const Rect rect{10, 10, 200, 30};
    struct Case {
        const char* name;
        PixelImage image;
    };
    for (const Case& c :
         {Case{"blank", paintedImage(240, 60, [](int, int) { return false; })},
          Case{"one dot", paintedImage(240, 60, [](int x, int y) { return x == 50 && y == 20; })},
          Case{"solid block", paintedImage(240, 60, [](int, int) { return true; })},
          Case{"sparse dots", paintedImage(240, 60, [](int x, int y) { return x % 4 == 0 && y % 4 == 0; })},
          Case{"one row", paintedImage(240, 60, [](int, int y) { return y == 20; })}}) {
        SCOPED_TRACE(c.name);
        expectFallback(estimateLineStyle("Harbour lights", c.image, rect, 30, ink, page), 30);
    }
    // Every third column inked: a coverage of one third, which is measured.
    PixelImage stripes = paintedImage(240, 60, [](int x, int) { return x % 3 == 0; });
    EXPECT_TRUE(estimateLineStyle("Harbour lights", stripes, rect, 30, ink, page).inkRect.has_value());
}

TEST_F(FontStyleEstimation, TextTooWideToTypesetFallsBack) {
    // At 32 pixels, 160 letters are wider than any candidate may be; the ink itself is fine.
    PixelImage stripes = paintedImage(240, 60, [](int x, int) { return x % 3 == 0; });
    const Rect rect{10, 10, 200, 30};
    expectFallback(estimateLineStyle(std::string(160, 'm'), stripes, rect, 30, ink, page), 30);
    EXPECT_TRUE(estimateLineStyle(std::string(40, 'm'), stripes, rect, 30, ink, page).inkRect.has_value());
}

TEST_F(FontStyleEstimation, LargeLinesAreSampledEverySecondPixelFromTheRectanglesCorner) {
    // Ink only in odd columns: every pixel visits them, every second pixel from an even start misses all.
    PixelImage oddColumns = paintedImage(240, 100, [](int x, int) { return x % 2 == 1; });
    const Rect rect{10, 10, 200, 50};
    Style everyPixel = estimateLineStyle("Harbour lights", oddColumns, rect, 40, ink, page);
    ASSERT_TRUE(everyPixel.inkRect.has_value());
    EXPECT_EQ(*everyPixel.inkRect, (Rect{11, 10, 199, 50}));
    expectFallback(estimateLineStyle("Harbour lights", oddColumns, rect, 64, ink, page), 64);
}

TEST_F(FontStyleEstimation, FallbackSizeStaysWithinEightAndOneHundredEighty) {
    EXPECT_DOUBLE_EQ(fallbackStyle(20, ink).fontSize, 23);
    EXPECT_DOUBLE_EQ(fallbackStyle(2, ink).fontSize, 8);
    EXPECT_DOUBLE_EQ(fallbackStyle(1000, ink).fontSize, 180);
    EXPECT_DOUBLE_EQ(fallbackStyle(std::nan(""), ink).fontSize, 8);
    EXPECT_EQ(fallbackStyle(20, ink).textColor.alpha, 0.96);
}

TEST_F(FontStyleEstimation, LetterScalarsKeepLettersAndMarksOnly) {
    EXPECT_EQ(letterScalars("a1 b-2é\u0301!"), U"abé\u0301");
    EXPECT_EQ(letterScalars("12 345"), U"");
    EXPECT_FALSE(hasNonLatinScalar(U"\u024F"));
    EXPECT_TRUE(hasNonLatinScalar(U"ab\u0250"));
}

// A line cropped from a screenshot of a GTK text window under Xvfb (greyscale antialiasing), a few
// pixels of page around the ink.
struct ScreenLine {
    PixelImage image;
    Rect lineRect; // the whole crop
    RGBAColor foreground;
    RGBAColor background;
};

ScreenLine screenLine(const std::string& name) {
    QImage crop(QString::fromStdString(std::string(NORVALE_SOURCE_DIR) + "/tests/imagecore/screen-lines/" + name));
    EXPECT_FALSE(crop.isNull()) << name;
    crop = crop.convertToFormat(QImage::Format_RGB32);
    // The page is the corner pixel; the text colour is the pixel farthest from it.
    const QColor page = crop.pixelColor(0, 0);
    QColor text = page;
    auto distance = [&](const QColor& c) {
        return std::hypot(c.red() - page.red(), c.green() - page.green(), c.blue() - page.blue());
    };
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x)
            if (distance(crop.pixelColor(x, y)) > distance(text))
                text = crop.pixelColor(x, y);
    return {pixelImageFromQImage(crop),
            {0, 0, double(crop.width()), double(crop.height())},
            {text.redF(), text.greenF(), text.blueF(), 1},
            {page.redF(), page.greenF(), page.blueF(), 1}};
}

Style estimateScreenLine(const std::string& name, const std::string& text) {
    ScreenLine line = screenLine(name);
    return estimateLineStyle(text, line.image, line.lineRect, line.lineRect.height, line.foreground, line.background);
}

TEST_F(FontStyleEstimation, ScreenTextIsJudgedSerifOrSansAsDrawn) {
    struct Case {
        const char* crop;
        const char* text;
        bool serif;
    };
    // Sans faces whose light strokes leave as little ink as a serif face: DejaVu Sans at 13 and 17 pixels
    // and Noto Sans CJK at 20 and 32 pixels were read as serif from their ink alone.
    for (const Case& c : {
             Case{"dejavu-sans-11px-light.png", "Students gathered in the library to prepare for their final exams.",
                  false},
             Case{"dejavu-sans-13px-light.png", "The quick brown fox jumps over the lazy dog near the river bank.",
                  false},
             Case{"dejavu-sans-13px-dark.png", "A gentle breeze carried the scent of flowers across the garden.",
                  false},
             Case{"dejavu-sans-17px-light.png", "Students gathered in the library to prepare for their final exams.",
                  false},
             Case{"dejavu-sans-20px-dark.png", "Students gathered in the library to prepare for their final exams.",
                  false},
             Case{"dejavu-sans-26px-light-long.png", "Every morning the baker opens his shop before the sun", false},
             Case{"dejavu-sans-32px-light.png", "Students gathered in the library to prepare", false},
             Case{"noto-sans-cjk-13px-light.png", "Choose a folder where new projects are created by default.", false},
             Case{"noto-sans-cjk-20px-dark.png", "The preview shows how the page will look when printed.", false},
             Case{"noto-sans-cjk-32px-light.png", "Settings are saved when you close this window.", false},
             Case{"liberation-serif-20px-light.png", "Settings are saved when you close this window.", true},
             Case{"liberation-serif-20px-dark.png", "The preview shows how the page will look when printed.", true},
             Case{"liberation-serif-32px-light.png", "Press the button below to check for updates now.", true},
         }) {
        SCOPED_TRACE(c.crop);
        Style style = estimateScreenLine(c.crop, c.text);
        ASSERT_TRUE(style.inkRect.has_value());
        EXPECT_EQ(style.isSerif, c.serif) << style.fontName;
        EXPECT_EQ(style.isSerif, style.fontName.starts_with("Times"));
    }
}

TEST_F(FontStyleEstimation, SerifsTooSmallToShowKeepTheSansDefault) {
    // Liberation Serif at 13 pixels: its serifs and hairlines are single pixels, as thick as a sans
    // face's strokes, so the line cannot be told from a light sans and is drawn sans.
    Style style =
        estimateScreenLine("liberation-serif-13px-light.png", "Settings are saved when you close this window.");
    ASSERT_TRUE(style.inkRect.has_value());
    EXPECT_FALSE(style.isSerif) << style.fontName;
    EXPECT_NEAR(style.fontSize, 13, 1.5);
}

// Screen lines stacked into one image, each on its own rows, as the lines of one paragraph.
struct StackedLines {
    PixelImage image;
    std::vector<ParagraphLine> lines;
};

StackedLines stackScreenLines(const std::vector<std::pair<std::string, std::string>>& cropsAndTexts) {
    std::vector<ScreenLine> crops;
    int width = 0, height = 0;
    for (const auto& [crop, text] : cropsAndTexts) {
        crops.push_back(screenLine(crop));
        width = std::max(width, crops.back().image.width);
        height += crops.back().image.height;
    }
    QImage stacked(width, height, QImage::Format_RGB32);
    stacked.fill(QColor::fromRgbF(crops[0].background.red, crops[0].background.green, crops[0].background.blue));
    StackedLines result;
    int y = 0;
    QPainter painter(&stacked);
    for (std::size_t k = 0; k < crops.size(); ++k) {
        const ScreenLine& crop = crops[k];
        painter.drawImage(0, y, qImageFromPixelImage(crop.image));
        Rect rect{0, double(y), crop.lineRect.width, crop.lineRect.height};
        result.lines.push_back({cropsAndTexts[k].second, rect, rect.height, crop.foreground, crop.background});
        y += crop.image.height;
    }
    painter.end();
    result.image = pixelImageFromQImage(stacked);
    return result;
}

TEST_F(FontStyleEstimation, LinesOfAParagraphShareOneFace) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> lines;
        const char* fontName;
        std::vector<double> pixelSizes; // as drawn on screen
    };
    for (const Case& c : {
             // DejaVu Sans at 26 pixels: the last line, one short word, reads as serif alone.
             Case{{{"dejavu-sans-26px-light-long.png", "Every morning the baker opens his shop before the sun"},
                   {"dejavu-sans-26px-light-short.png", "rises."}},
                  "Helvetica",
                  {26, 26}},
             // Noto Sans CJK at 18 pixels: the longest line reads as serif alone, by a small margin.
             Case{{{"noto-sans-cjk-18px-light-1.png", "Choose a folder where new projects are created by default."},
                   {"noto-sans-cjk-18px-light-2.png", "The preview shows how the page will look when printed."},
                   {"noto-sans-cjk-18px-light-3.png", "Press the button below to check for updates now."}},
                  "Helvetica",
                  {18, 18, 18}},
             Case{{{"liberation-serif-20px-light.png", "Settings are saved when you close this window."},
                   {"liberation-serif-32px-light.png", "Press the button below to check for updates now."}},
                  "TimesNewRomanPSMT",
                  {20, 32}},
         }) {
        SCOPED_TRACE(c.lines[0].first);
        StackedLines paragraph = stackScreenLines(c.lines);
        std::vector<Style> styles = estimateParagraphStyles(paragraph.lines, paragraph.image);
        ASSERT_EQ(styles.size(), c.lines.size());
        for (std::size_t k = 0; k < styles.size(); ++k) {
            SCOPED_TRACE(k);
            Style alone = estimateLineStyle(paragraph.lines[k].text, paragraph.image, paragraph.lines[k].lineRect,
                                            paragraph.lines[k].lineHeight, paragraph.lines[k].foreground,
                                            paragraph.lines[k].background);
            EXPECT_EQ(styles[k].fontName, c.fontName);
            // Each line keeps its own measure: ink, colour, and a size from its own ink height in the shared face.
            ASSERT_TRUE(styles[k].inkRect && alone.inkRect);
            EXPECT_EQ(styles[k].inkRect->y, alone.inkRect->y);
            EXPECT_EQ(styles[k].inkRect->height, alone.inkRect->height);
            EXPECT_EQ(styles[k].textColor.red, paragraph.lines[k].foreground.red);
            EXPECT_NEAR(styles[k].fontSize, c.pixelSizes[k], 0.12 * c.pixelSizes[k]);
        }
    }
}

TEST_F(FontStyleEstimation, ParagraphLinesThatCannotBeMeasuredFallBack) {
    StackedLines paragraph = stackScreenLines(
        {{"dejavu-sans-13px-light.png", "The quick brown fox jumps over the lazy dog near the river bank."}});
    // The same pixels with text of two letters, then with Chinese text: nothing to estimate.
    paragraph.lines.push_back(paragraph.lines[0]);
    paragraph.lines[1].text = "ab";
    paragraph.lines.push_back(paragraph.lines[0]);
    paragraph.lines[2].text = "你好世界你好";
    std::vector<Style> styles = estimateParagraphStyles(paragraph.lines, paragraph.image);
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].fontName, "Helvetica");
    EXPECT_TRUE(styles[0].inkRect.has_value());
    expectFallback(styles[1], paragraph.lines[1].lineHeight, paragraph.lines[1].foreground);
    expectFallback(styles[2], paragraph.lines[2].lineHeight, paragraph.lines[2].foreground);
    EXPECT_TRUE(estimateParagraphStyles({}, paragraph.image).empty());
}

TEST(ParagraphAlignment, DecidesFromTheSpreadOfEdgesAndCentres) {
    // Three lines of height ≥ 20 (tolerance 8); left edges 40 apart, centres within 2.
    std::vector<Rect> centred{{100, 0, 200, 20}, {120, 30, 162, 24}, {140, 60, 120, 22}};
    EXPECT_EQ(detectAlignment(centred, false, 1000), 0.5);
    std::vector<Rect> rightAligned{{100, 0, 200, 20}, {120, 30, 180, 24}, {140, 60, 160, 22}};
    EXPECT_EQ(detectAlignment(rightAligned, false, 1000), 1);
    std::vector<Rect> leftClose{{100, 0, 200, 20}, {108, 30, 184, 24}, {116, 60, 168, 22}};
    EXPECT_EQ(detectAlignment(leftClose, false, 1000), 0);
    std::vector<Rect> leftAligned{{100, 0, 200, 20}, {100, 30, 120, 24}, {100, 60, 300, 22}};
    EXPECT_EQ(detectAlignment(leftAligned, true, 1000), 0);
    // Tiny lines still get a tolerance of 3 pixels.
    std::vector<Rect> tiny{{100, 0, 20, 2}, {107, 3, 6, 2}};
    EXPECT_EQ(detectAlignment(tiny, false, 1000), 0.5);
    EXPECT_EQ(detectAlignment({}, true, 1000), 0);
}

TEST(ParagraphAlignment, OneLineIsCentredOnlyWhenLargeAndNearTheMiddle) {
    EXPECT_EQ(detectAlignment({{400, 0, 220, 40}}, true, 1000), 0.5); // centre 510, 10 from the middle
    EXPECT_EQ(detectAlignment({{400, 0, 220, 40}}, false, 1000), 0);
    EXPECT_EQ(detectAlignment({{440, 0, 240, 40}}, true, 1000), 0); // centre 560: exactly 6 % away
    EXPECT_EQ(detectAlignment({{100, 0, 220, 40}}, true, 1000), 0);
}

TEST(NumberAnchors, AnchorsOnlyWholeUniqueNumbersOfTwoDigitsAfterThePreviousOne) {
    std::vector<std::string> lines{"10 Prices", "1,250 apples", "3 pears"};
    // "价格" and "苹果" are one UTF-16 unit a character, "🍎" two.
    EXPECT_EQ(numberAnchors("价格：苹果 1,250 个，梨 3 个", lines), (std::map<std::size_t, std::size_t>{{1, 6}}));
    EXPECT_EQ(numberAnchors("🍎 1,250 apples, 3 pears", lines), (std::map<std::size_t, std::size_t>{{1, 3}}));

    struct Case {
        const char* translation;
        std::vector<std::string> lines;
        std::map<std::size_t, std::size_t> anchors;
    };
    for (const Case& c : {
             Case{"see 25 and 25 again", {"x", "25 items"}, {}},               // occurs twice
             Case{"only 125 here", {"x", "25 items"}, {}},                     // inside a longer number
             Case{"only 25.5 here", {"x", "25 items"}, {}},                    // followed by a point
             Case{"25 first", {"x", "25 items"}, {}},                          // offset 0
             Case{"a 40 then 30", {"x", "30 b", "40 c"}, {{1, 10}}},           // 40 is not after 30
             Case{"a 30 then 40", {"x", "  30 b", "40 c"}, {{1, 2}, {2, 10}}}, // both, rising
             Case{"a 30", {"30 first line"}, {}},                              // one line only
             Case{"a 30 b 4.5", {"x", "b 30", "4.5 c"}, {{2, 7}}},             // must open the line
         }) {
        SCOPED_TRACE(c.translation);
        EXPECT_EQ(numberAnchors(c.translation, c.lines), c.anchors);
    }
}

} // namespace
} // namespace norvale
