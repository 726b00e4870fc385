// Laying translations out on their source lines and fitting them: sizes, breaks, alignment, slant,
// frames. Breaks follow Unicode's rules, so the tests check properties rather than break positions.
#include "imagecore/TranslationLayout.h"
#include "imagecore/GuiApplication.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvale {
namespace {

using FontStyleEstimator::Style;

// One image size for all tests in this file: pixel rectangles are turned into unit ones and back
// with it, so every conversion must use the same pair.
constexpr double imageWidth = 1200;
constexpr double imageHeight = 800;

class TranslationLayoutTest : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture. Qt needs a GUI application object before
    // fonts can be measured, and the offscreen platform works without a display. Tests that lay
    // out no text use plain TEST instead.
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen)); }
};

// A paragraph of straight source lines given in pixels (top-left origin).
TextParagraph paragraphOf(const std::vector<Rect>& pixelLines, const std::vector<std::string>& lineTexts = {}) {
    TextParagraph paragraph;
    Rect bounds;
    for (const Rect& line : pixelLines) {
        // The conversion also flips y, because the paragraph stores unit rectangles with a
        // bottom-left origin while the tests give pixels from the top.
        Rect unit = unitRectFromPixels(line, imageWidth, imageHeight);
        paragraph.originalLineRects.push_back(unit);
        paragraph.lineRects.push_back(unit);
        // Start and end both lie at mid-height, so the line has a slope of zero; a test for
        // slanted text replaces this entry afterwards.
        paragraph.lineGeometry.push_back({{unit.minX(), unit.midY()}, {unit.maxX(), unit.midY()}, unit.height});
        bounds = bounds.united(line);
    }
    paragraph.boundingBox = unitRectFromPixels(bounds, imageWidth, imageHeight);
    paragraph.lineCount = static_cast<std::int64_t>(pixelLines.size());
    paragraph.originalLineTexts = lineTexts;
    paragraph.foregroundColor = RGBAColor::black();
    paragraph.backgroundColor = RGBAColor::white();
    return paragraph;
}

Style styleOfSize(double size, std::string fontName = "Helvetica") {
    Style style;
    style.fontName = std::move(fontName);
    style.fontSize = size;
    style.textColor = RGBAColor::black();
    return style;
}

// The paragraph's pixel box: the union of its lines with a margin of 2 pixels on each side. A line
// of 300 by 30 gives a box of 304 by 34.
Rect boxOf(const std::vector<Rect>& lines) {
    Rect box;
    for (const Rect& line : lines)
        box = box.united(line);
    return box.insetBy(-2, -2);
}

struct LaidOut {
    std::optional<PatchRenderer::Layout> layout;
    Rect box;
};

// Lays out with the same style for each source line. Without an available rectangle the text may
// use only the paragraph box, so a test that wants a wrapped frame passes a larger one.
LaidOut layOut(const std::string& translation, const TextParagraph& paragraph, double fontSize,
               std::optional<Rect> available = {}) {
    std::vector<Rect> lines;
    for (const Rect& unit : paragraph.originalLineRects)
        lines.push_back(pixelRectFromUnit(unit, imageWidth, imageHeight));
    Rect box = boxOf(lines);
    std::vector<Style> styles(lines.size(), styleOfSize(fontSize));
    return {layoutTranslation(translation, paragraph, styles, box, available.value_or(box), fontSize, imageWidth,
                              imageHeight),
            box};
}

// The laid-out lines' texts, by their UTF-16 ranges.
std::vector<std::string> lineTexts(const std::string& translation, const PatchRenderer::Layout& layout) {
    std::vector<std::string> texts;
    for (const auto& positioned : layout.lines) {
        // Lines are measured in UTF-16 units while the string is UTF-8, so the offsets must be
        // converted before cutting: "é" is one unit but two bytes. The range must begin and end on
        // whole characters, or there is no byte offset to read.
        std::size_t begin = *byteOffsetOfUTF16Offset(translation, positioned.line.start);
        std::size_t end = *byteOffsetOfUTF16Offset(translation, positioned.line.start + positioned.line.length);
        texts.push_back(translation.substr(begin, end - begin));
    }
    return texts;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

// Spaces at the end of a line draw nothing and may hang over its edge, so fit and alignment are
// judged without them.
double usedWidth(const PatchRenderer::PositionedLine& positioned) {
    return positioned.line.width - positioned.line.trailingWhitespaceWidth;
}

TEST_F(TranslationLayoutTest, ShortTranslationSitsOnItsLineAtTheEstimatedSize) {
    Rect source{100, 200, 400, 30};
    TextParagraph paragraph = paragraphOf({source});
    LaidOut result = layOut("Bonjour le monde", paragraph, 24);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    ASSERT_EQ(layout.lines.size(), 1u);
    // A layout holds either positioned lines or a framesetter with wrapped text. Here the text
    // fits its line, so there is no frame and the size stays at the estimated 24.
    EXPECT_FALSE(layout.framesetter);
    EXPECT_DOUBLE_EQ(layout.fontSize, 24);
    const auto& line = layout.lines[0];
    EXPECT_NEAR(line.origin.x, source.minX(), 1e-9);
    EXPECT_NEAR(line.angle, 0, 1e-12);
    // The middle of the glyphs lies on the middle of the source line.
    EXPECT_NEAR(line.origin.y + line.line.glyphBounds.midY(), source.midY(), 1e-6);
    EXPECT_LE(usedWidth(line), source.width);
    EXPECT_GT(line.line.glyphBounds.height, 12);
    EXPECT_LE(line.line.glyphBounds.height, 1.2 * source.height);
    // The bounds hold the paragraph box and the drawn glyphs.
    EXPECT_LE(layout.bounds.minX(), result.box.minX());
    EXPECT_GE(layout.bounds.maxY(), result.box.maxY());
}

TEST_F(TranslationLayoutTest, FractionalSizesChangeTheMeasuredWidth) {
    TextParagraph paragraph = paragraphOf({{100, 200, 600, 40}});
    std::vector<double> widths;
    // Quarter steps show that sizes are not rounded to whole pixels: with rounding, 20 and 20.25
    // would measure the same. The last check expects the width to grow with the size, by 20.5 / 20
    // = 1.025.
    for (double size : {20.0, 20.25, 20.5}) {
        LaidOut result = layOut("Fractional sizes", paragraph, size);
        ASSERT_TRUE(result.layout);
        widths.push_back(usedWidth(result.layout->lines[0]));
    }
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_LT(widths[1], widths[2]);
    EXPECT_NEAR(widths[2] / widths[0], 20.5 / 20, 1e-3);
}

TEST_F(TranslationLayoutTest, TranslationThreeTimesTheLineWidthWrapsIntoAFrameAtASmallerSize) {
    Rect source{100, 200, 300, 30};
    TextParagraph paragraph = paragraphOf({source});
    std::string translation = "The translation of this short label turns out to be three times as long as it";
    Rect box = boxOf({source});
    // The box is 304 by 34, so the available room is 418 by 65.2: wider than the source line and
    // tall enough for a second line of smaller text.
    Rect available{box.minX(), box.minY(), box.width + 114, box.height + 31.2}; // the renderer's room at size 24
    LaidOut result = layOut(translation, paragraph, 24, available);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    EXPECT_TRUE(layout.lines.empty());
    ASSERT_TRUE(layout.framesetter);
    EXPECT_LT(layout.fontSize, 24);
    // The size may drop to 0.45 of the estimate, here 10.8, and no further.
    EXPECT_GE(layout.fontSize, 0.45 * 24);
    EXPECT_GE(layout.framesetter->lines.size(), 2u);
    // Counts the UTF-16 units that show within the height of the bounds; equality with the whole
    // translation proves that nothing is cut off at the bottom.
    EXPECT_EQ(layout.framesetter->visibleLength(layout.bounds.height), static_cast<int>(utf16Length(translation)));
    // The frame keeps to the available rectangle.
    EXPECT_GE(layout.bounds.minY(), available.minY() - 1e-9);
    EXPECT_LE(layout.bounds.maxY(), available.maxY() + 0.1);
    EXPECT_LE(layout.bounds.width, available.width);
}

TEST_F(TranslationLayoutTest, OneLineFrameTallerThanItsSourceLineIsCentredOnIt) {
    // A Chinese character ahead of Latin text: the line takes the CJK face's tall ascent and descent,
    // so its frame is taller than the source line; the text must not hang below the line.
    Rect source{100, 200, 200, 16};
    TextParagraph paragraph = paragraphOf({source});
    std::string translation = "译Harbor boats return before the storm";
    Rect box = boxOf({source});
    Rect available{box.minX(), box.minY(), box.width + 114, box.height + 18};
    LaidOut result = layOut(translation, paragraph, 15, available);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    ASSERT_TRUE(layout.lines.empty()) << "expected a frame: the translation is longer than its line";
    ASSERT_EQ(layout.framesetter->lines.size(), 1u);
    // The box spans y 198 to 218 with its middle at 208. A frame 24 high, for instance, has to
    // span 196 to 220, whereas one starting at the top of the box would have its middle at 210.
    EXPECT_GT(layout.bounds.height, box.height);
    EXPECT_NEAR(layout.bounds.midY(), box.midY(), 0.5);
}

TEST_F(TranslationLayoutTest, SingleLineThatFitsNoFrameAtTheSmallestSizeGetsNoLayout) {
    TextParagraph paragraph = paragraphOf({{100, 200, 120, 20}});
    std::string translation(400, 'x');
    // A space after every five letters gives the text places to wrap, so it fails for its length
    // alone and not because it is one unbreakable word.
    for (std::size_t i = 5; i < translation.size(); i += 6)
        translation[i] = ' ';
    EXPECT_FALSE(layOut(translation, paragraph, 18).layout);
}

TEST_F(TranslationLayoutTest, LatinTextIsBrokenBetweenWordsAcrossThreeLeftAlignedLines) {
    std::vector<Rect> sources = {{100, 100, 420, 30}, {100, 140, 420, 30}, {100, 180, 380, 30}};
    TextParagraph paragraph = paragraphOf(sources);
    std::string translation = "Les exportations ont progressé de douze pour cent par rapport au trimestre "
                              "précédent, surtout pour les machines";
    LaidOut result = layOut(translation, paragraph, 22);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    std::vector<std::string> texts = lineTexts(translation, layout);
    ASSERT_EQ(texts.size(), 3u);
    // The line ranges must join without gaps or overlaps. The space at a break therefore belongs
    // to the line before it, which is also what the check on the last character looks for.
    EXPECT_EQ(joined(texts), translation);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        EXPECT_LE(usedWidth(layout.lines[k]), sources[k].width + 0.5) << k;
        // The three sources share their left edge at 100 while their right edges differ, and from
        // this the paragraph is taken as left aligned.
        EXPECT_NEAR(layout.lines[k].origin.x, sources[k].minX(), 1e-9) << k; // left aligned
        if (k + 1 < texts.size()) {
            EXPECT_EQ(texts[k].back(), ' ') << "a word was cut after: " << texts[k];
        }
    }
}

TEST_F(TranslationLayoutTest, ChineseTranslationWithLineBreaksPutsOnePiecePerSourceLine) {
    std::vector<Rect> sources = {{100, 100, 500, 30}, {100, 140, 500, 30}, {100, 180, 500, 30}};
    TextParagraph paragraph = paragraphOf(sources);
    // Three pieces for three source lines, each well within 500 pixels at size 22. The breaks are
    // therefore the translation's own, and each line feed stays in the range of the line it ends.
    std::string translation = "出口额比上一季度增长\n最多的是机械和纺织品\n港口吞吐量创下新高";
    LaidOut result = layOut(translation, paragraph, 22);
    ASSERT_TRUE(result.layout);
    EXPECT_EQ(lineTexts(translation, *result.layout),
              (std::vector<std::string>{"出口额比上一季度增长\n", "最多的是机械和纺织品\n", "港口吞吐量创下新高"}));
}

TEST_F(TranslationLayoutTest, ChineseTextWithoutPiecesIsBrokenByWidthWithoutOverflow) {
    std::vector<Rect> sources = {{100, 100, 300, 30}, {100, 140, 300, 30}, {100, 180, 300, 30}};
    TextParagraph paragraph = paragraphOf(sources);
    // At size 22 a full-width character takes about 22 pixels, so 13 fit on a line of 300 and
    // three lines hold 39 of these 41. The text is just too long for the starting size.
    std::string translation = "出口额比上一季度增长了百分之十二增长最多的是机械纺织品和电子产品港口吞吐量创下新高";
    LaidOut result = layOut(translation, paragraph, 22);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    std::vector<std::string> texts = lineTexts(translation, layout);
    EXPECT_EQ(joined(texts), translation);
    EXPECT_EQ(texts.size(), 3u);
    for (std::size_t k = 0; k < layout.lines.size(); ++k)
        EXPECT_LE(usedWidth(layout.lines[k]), sources[k].width + 0.5) << k;
    // No line of the run is left holding a single character.
    EXPECT_GT(graphemeCount(texts.back()), 1u);
}

TEST_F(TranslationLayoutTest, TextTooLongForTheLinesShrinksByACommonScale) {
    std::vector<Rect> sources = {{100, 100, 300, 30}, {100, 140, 300, 30}};
    TextParagraph paragraph = paragraphOf(sources);
    std::string translation = "This translation is a good deal longer than the two short lines of its source text";
    LaidOut result = layOut(translation, paragraph, 24);
    ASSERT_TRUE(result.layout);
    const PatchRenderer::Layout& layout = *result.layout;
    EXPECT_LT(layout.fontSize, 24);
    EXPECT_GE(layout.fontSize, 0.45 * 24);
    EXPECT_EQ(joined(lineTexts(translation, layout)), translation);
    for (std::size_t k = 0; k < layout.lines.size(); ++k)
        EXPECT_LE(usedWidth(layout.lines[k]), sources[k].width + 0.5);
    // The bisection ends near the largest scale that fits: 3 % more does not fit on the lines.
    LaidOut larger = layOut(translation, paragraph, layout.fontSize * 1.03);
    ASSERT_TRUE(larger.layout);
    EXPECT_LT(larger.layout->fontSize, layout.fontSize * 1.03);
}

TEST_F(TranslationLayoutTest, TextTooLongEvenAtTheSmallestScaleGetsNoLayout) {
    std::vector<Rect> sources = {{100, 100, 200, 30}, {100, 140, 200, 30}};
    TextParagraph paragraph = paragraphOf(sources);
    std::string translation;
    // 228 characters for two lines of 200 pixels leave less than 2 pixels for each, far too little
    // even at the smallest size of 10.8. The result is then empty rather than a layout that
    // overflows.
    for (int i = 0; i < 12; ++i)
        translation += "far too many words ";
    EXPECT_FALSE(layOut(translation, paragraph, 24).layout);
}

TEST_F(TranslationLayoutTest, LinesAreNeverDrawnBelowEightPixels) {
    std::vector<Rect> sources = {{100, 100, 300, 24}, {100, 130, 300, 24}};
    TextParagraph paragraph = paragraphOf(sources);
    // Called without the helper because the two lines need different sizes. The floor acts on each
    // line by itself: the second rises from 6 to 8 while the first keeps its 20.
    std::vector<Style> styles = {styleOfSize(20), styleOfSize(6)};
    Rect box = boxOf(sources);
    auto layout =
        layoutTranslation("Large first line\nsmall second", paragraph, styles, box, box, 20, imageWidth, imageHeight);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->lines.size(), 2u);
    EXPECT_DOUBLE_EQ(layout->lines[0].line.drawableGlyphRuns()[0].rawFont().pixelSize(), 20);
    EXPECT_DOUBLE_EQ(layout->lines[1].line.drawableGlyphRuns()[0].rawFont().pixelSize(), 8);
}

TEST_F(TranslationLayoutTest, RightAndCentredLinesShareTheirSpareLengthByAlignment) {
    struct Case {
        const char* name;
        std::vector<Rect> sources;
        double fraction; // of the spare length before each line
    };
    // In the first case all lines end at x 500, in the second all have their middle at 300. The
    // left edges differ in both, so the alignment can only come from the shared edge or centre.
    const Case cases[] = {
        {"right", {{100, 100, 400, 30}, {160, 140, 340, 30}, {240, 180, 260, 30}}, 1},
        {"centred", {{100, 100, 400, 30}, {160, 140, 280, 30}, {220, 180, 160, 30}}, 0.5},
    };
    for (const Case& c : cases) {
        TextParagraph paragraph = paragraphOf(c.sources);
        std::string translation = "Une ligne\nDeux lignes\nTrois";
        LaidOut result = layOut(translation, paragraph, 20);
        ASSERT_TRUE(result.layout) << c.name;
        ASSERT_EQ(result.layout->lines.size(), 3u) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& line = result.layout->lines[k];
            double spare = c.sources[k].width - usedWidth(line);
            // A right-aligned line has all its spare length in front, a centred one half. Text 60
            // wide on a source 260 wide leaves 200, so it starts 200 or 100 pixels in.
            EXPECT_NEAR(line.origin.x - c.sources[k].minX(), spare * c.fraction, 1e-6) << c.name << " " << k;
        }
    }
}

TEST_F(TranslationLayoutTest, SlantedLineIsDrawnAlongItsBaselineAndNeverFramed) {
    // A line falling 30 pixels over 400 to the right.
    Rect source{100, 200, 400, 60};
    TextParagraph paragraph = paragraphOf({source});
    Point start = unitPointFromPixels({100, 215}, imageWidth, imageHeight);
    Point end = unitPointFromPixels({500, 245}, imageWidth, imageHeight);
    // Replaces the level geometry with the slanted one: 30 pixels down over 400 across, with a
    // text height of 30 out of 800. The angle is positive for a falling line because y grows
    // downwards in the layout's pixels.
    paragraph.lineGeometry = {{start, end, 30 / imageHeight}};
    std::string translation = "A slanted line of translated text that is rather long for it";
    // The available room is much larger than the line on purpose. Level text of this length could
    // wrap into a frame there, so the missing framesetter shows that the slant rules it out.
    LaidOut result = layOut(translation, paragraph, 24, boxOf({source}).insetBy(-200, -100));
    ASSERT_TRUE(result.layout);
    ASSERT_FALSE(result.layout->lines.empty());
    EXPECT_FALSE(result.layout->framesetter);
    EXPECT_NEAR(result.layout->lines[0].angle, std::atan2(30.0, 400.0), 1e-9);
    EXPECT_LT(result.layout->fontSize, 24); // too long at full size, so the scale shrank instead
    // The room for the text is the length along the slope, about 401.1 pixels, not the width of
    // the upright box.
    EXPECT_LE(usedWidth(result.layout->lines[0]), std::hypot(400.0, 30.0) + 0.5);
}

TEST_F(TranslationLayoutTest, LineWhoseGlyphsWouldLeaveTheImageFails) {
    // A source line ending at the right edge with its anchor near the bottom edge.
    Rect source{900, imageHeight - 14, 300, 14};
    TextParagraph paragraph = paragraphOf({source});
    std::vector<Style> styles = {styleOfSize(40)};
    // The ink spans only y 796 to 800, so text centred on it has 2 pixels left above the bottom
    // edge of the image. Glyphs at size 40 need far more than that.
    styles[0].inkRect = Rect{900, imageHeight - 4, 300, 4};
    // The margin of the box would reach 1202 and 802, so it is cut back to the image first.
    Rect box = boxOf({source}).intersected({0, 0, imageWidth, imageHeight});
    EXPECT_FALSE(layoutTranslation("Low", paragraph, styles, box, box, 40, imageWidth, imageHeight));
}

TEST_F(TranslationLayoutTest, NumbersOpeningSourceLinesStartTheirTranslatedLines) {
    std::vector<Rect> sources = {{100, 100, 600, 30}, {100, 140, 600, 30}, {100, 180, 600, 30}};
    TextParagraph paragraph =
        paragraphOf(sources, {"Milestones of the project", "2024 first release", "2025 second release"});
    // At size 20 the 600-pixel lines have room for more than the first three words, so the break
    // before 2024 comes from the number that opens the second source line and not from the width.
    std::string translation = "Jalons du projet 2024 première version 2025 deuxième version";
    LaidOut result = layOut(translation, paragraph, 20);
    ASSERT_TRUE(result.layout);
    std::vector<std::string> texts = lineTexts(translation, *result.layout);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Jalons du projet ");
    EXPECT_EQ(texts[1].substr(0, 4), "2024");
    EXPECT_EQ(texts[2].substr(0, 4), "2025");
}

TEST(TranslationLinePieces, CutsAtLinesThenSentencesThenWords) {
    struct Case {
        const char* translation;
        std::size_t count;
        std::vector<int> pieces;
    };
    // Piece lengths are in UTF-16 units and include the separator that ends a piece. In the first
    // case the blank line's extra line feed goes to the second piece: 3 + 1, 3 + 2 and 3. Two
    // lines for a count of 3, or a single word for 2, cannot be shared out and give an empty list.
    const Case cases[] = {
        {"第一行\n第二行\n\n第三行", 3, {4, 5, 3}},
        {"你好。世界！再见", 3, {3, 3, 2}},
        {"一 二 三", 3, {2, 2, 1}},
        {"第一行\n第二行", 3, {}},
        {"abc", 2, {}},
        {"𠀀字\n字", 2, {4, 1}}, // a scalar outside the basic plane counts two units
    };
    for (const Case& c : cases)
        EXPECT_EQ(linePieces(c.translation, c.count), c.pieces) << c.translation;
}

TEST(TranslationScripts, KanaAndIdeographsPickTheChineseFaces) {
    EXPECT_TRUE(containsKanaOrHan("カタカナ"));
    EXPECT_TRUE(containsKanaOrHan("abc 中"));
    // Hangul counts as neither kana nor ideograph, so Korean text does not ask for the Chinese
    // faces. The narrower Han test below leaves out kana as well.
    EXPECT_FALSE(containsKanaOrHan("한국어"));
    EXPECT_FALSE(containsHanScalar("ひらがな"));
    EXPECT_TRUE(containsHanScalar("漢"));
    Style style = styleOfSize(20, "TimesNewRomanPS-BoldMT");
    style.isSerif = true;
    style.isBold = true;
    // The flag replaces the style's own font by a Chinese face that keeps its serif and bold
    // traits: Songti for serif, PingFang otherwise, whose bold form here is Semibold. Without the
    // flag the estimated name passes through unchanged.
    EXPECT_EQ(drawingFontName(style, true), "SongtiSC-Bold");
    EXPECT_EQ(drawingFontName(style, false), "TimesNewRomanPS-BoldMT");
    style.isSerif = false;
    EXPECT_EQ(drawingFontName(style, true), "PingFangSC-Semibold");
    style.isBold = false;
    EXPECT_EQ(drawingFontName(style, true), "PingFangSC-Regular");
}

} // namespace
} // namespace norvale
