// A text window's paragraphs under the realtime panel, read and patched through the recogniser, the
// paragraph builder and the patch renderer: each line's box, and so each patch, keeps to the line's own
// ink, whatever lies above the window (the bare desktop, black or light, and the window's title bar).
#include "imagecore/GuiApplication.h"
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/PatchRenderer.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextEraser.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/RenderedText.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace norvale {
namespace {

using testing::DrawnArea;
using testing::DrawnScene;
using testing::DrawnText;

const char* const lineTexts[] = {
    "Harbor boats return before the evening storm arrives.",
    "Meadow flowers open slowly in the morning light.",
    "Lantern makers sell their work at the winter market.",
    "Quiet filler line number 1 follows the story.",
};

enum class Above { titleBar, darkBarAtThePage };

// What the panel captures over a GTK text window placed below the top of the screen: the desktop
// above the window, the window's blue title bar with its title, the grey frame, and the white page
// with one-line paragraphs separated by blank lines. Or, with a dark bar: the desktop's colour
// reaching down to a few pixels above the first line, as a dark toolbar right above a page.
DrawnScene textWindowUnderTheDesktop(const QColor& desktop, Above above = Above::titleBar) {
    DrawnScene scene;
    scene.width = 774;
    scene.height = 252;
    scene.background = QColor(0xf6, 0xf5, 0xf4);
    if (above == Above::darkBarAtThePage) {
        scene.areas = {{QRect(0, 0, 774, 78), desktop}, {QRect(0, 78, 774, 174), Qt::white}};
    } else {
        scene.areas = {{QRect(0, 0, 774, 45), desktop},
                       {QRect(0, 45, 774, 19), QColor(0x7f, 0xa4, 0xd2)},
                       {QRect(8, 77, 766, 175), QColor(0x9a, 0x99, 0x96)},
                       {QRect(9, 78, 765, 174), Qt::white}};
        DrawnText title;
        title.text = "Paragraphs";
        title.x = 460;
        title.y = 47;
        title.pixelSize = 13;
        title.bold = true;
        title.color = Qt::white;
        title.family = "DejaVu Sans";
        scene.texts.push_back(title);
    }
    int top = 82;
    for (const char* text : lineTexts) {
        DrawnText line;
        line.text = text;
        line.x = 11;
        line.y = top;
        line.pixelSize = 13;
        line.family = "DejaVu Sans";
        scene.texts.push_back(line);
        top += 42;
    }
    return scene;
}

// Whether a paragraph read from the scene is the drawn line: its first words agree (the recogniser may
// misread a mark at the end, a full stop as a comma).
bool readsAs(const std::string& recognised, const std::string& drawn) {
    return recognised.compare(0, 24, drawn, 0, 24) == 0;
}

struct PatchedLine {
    QRect ink;                 // the source line's ink, image pixels
    Rect box;                  // the recognised line's box, image pixels
    std::optional<Rect> patch; // where its patch lies
    int translationMiddle = 0; // the middle row of the translation's ink in the patch
};

// Recognises the scene, builds its paragraphs and renders "译" + text for each of the drawn lines.
std::map<std::string, PatchedLine> patchedLines(const DrawnScene& scene) {
    PixelImage image =
        pixelImageFromQImage(testing::renderScene(scene).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    std::vector<TextParagraph> paragraphs = ParagraphExtractor::paragraphs(TextRecognizer::recognize(image), image, 80);
    std::unique_ptr<PatchRenderer> renderer = PatchRenderer::create(image, paragraphs);
    std::map<std::string, PatchedLine> result;
    if (!renderer)
        return result;
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const TextParagraph& paragraph = paragraphs[index];
        for (const DrawnText& drawn : scene.texts) {
            if (!readsAs(paragraph.text, drawn.text))
                continue;
            PatchedLine line;
            line.ink = testing::inkBounds(drawn);
            line.box = pixelRectFromUnit(paragraph.originalLineRects.front(), image.width, image.height);
            if (std::shared_ptr<const ImagePatch> patch = renderer->render(index, "译" + paragraph.text)) {
                line.patch = patch->rect();
                // The translation is drawn dark on the refilled white page.
                QImage pixels = qImageFromPixelImage(patch->image());
                int first = -1, last = -1;
                for (int y = 0; y < pixels.height(); ++y)
                    for (int x = 0; x < pixels.width(); ++x)
                        if (qAlpha(pixels.pixel(x, y)) > 200 && qGray(pixels.pixel(x, y)) < 100) {
                            first = first < 0 ? y : first;
                            last = y;
                        }
                line.translationMiddle = int(patch->rect().y) + (first + last) / 2;
            }
            result[drawn.text] = line;
        }
    }
    return result;
}

class PatchPlacementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen)); }
};

TEST_F(PatchPlacementTest, LineBoxesAndPatchesKeepToTheirOwnLinesWhateverLiesAboveTheWindow) {
    const std::pair<QColor, Above> cases[] = {{Qt::black, Above::titleBar},
                                              {Qt::white, Above::titleBar},
                                              {QColor(0x24, 0x24, 0x24), Above::darkBarAtThePage}};
    for (const auto& [desktop, above] : cases) {
        SCOPED_TRACE("desktop " + desktop.name().toStdString() +
                     (above == Above::titleBar ? ", title bar" : ", right above the page"));
        std::map<std::string, PatchedLine> lines = patchedLines(textWindowUnderTheDesktop(desktop, above));
        for (const char* text : lineTexts) {
            SCOPED_TRACE(text);
            auto found = lines.find(text);
            ASSERT_NE(found, lines.end()) << "the line is not a paragraph of its own";
            const PatchedLine& line = found->second;
            // The recogniser's box holds the line's ink (give or take a faint edge row) and hardly more:
            // never the rows of what lies above or below.
            const int inkTop = line.ink.top(), inkBottom = line.ink.top() + line.ink.height();
            EXPECT_LE(line.box.minY(), inkTop + 1.5);
            EXPECT_GE(line.box.maxY(), inkBottom - 1.5);
            EXPECT_GE(line.box.minY(), inkTop - 3.5);
            EXPECT_LE(line.box.maxY(), inkBottom + 3.5);
            ASSERT_TRUE(line.patch) << "no patch";
            // The translation sits on the source line.
            EXPECT_NEAR(line.translationMiddle, line.ink.center().y(), 2);
        }
    }
}

TEST_F(PatchPlacementTest, ADarkDesktopAboveTheWindowLeavesEveryPatchAtTheRowsALightOneGives) {
    std::map<std::string, PatchedLine> overBlack = patchedLines(textWindowUnderTheDesktop(Qt::black));
    std::map<std::string, PatchedLine> overLight = patchedLines(textWindowUnderTheDesktop(Qt::white));
    for (const char* text : lineTexts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(overBlack.count(text) && overLight.count(text));
        ASSERT_TRUE(overBlack[text].patch && overLight[text].patch);
        // The recogniser may place a word's edge a pixel apart on two frames; the rows stay.
        EXPECT_EQ(overBlack[text].patch->minY(), overLight[text].patch->minY());
        EXPECT_EQ(overBlack[text].patch->maxY(), overLight[text].patch->maxY());
        EXPECT_EQ(overBlack[text].translationMiddle, overLight[text].translationMiddle);
    }
}

TEST_F(PatchPlacementTest, ErasingARecognisedLineCoversAllOfItsInkDotsIncluded) {
    DrawnScene scene = textWindowUnderTheDesktop(Qt::black);
    PixelImage image =
        pixelImageFromQImage(testing::renderScene(scene).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    std::vector<TextParagraph> paragraphs = ParagraphExtractor::paragraphs(TextRecognizer::recognize(image), image, 80);
    for (const DrawnText& drawn : scene.texts) {
        if (drawn.color != Qt::black)
            continue;
        SCOPED_TRACE(drawn.text);
        auto paragraph = std::find_if(paragraphs.begin(), paragraphs.end(),
                                      [&](const TextParagraph& p) { return readsAs(p.text, drawn.text); });
        ASSERT_NE(paragraph, paragraphs.end());
        // The whole image as the crop, as the renderer hands a patch's crop to the eraser.
        std::vector<Rect> glyphs, lines;
        for (const Rect& unit : paragraph->glyphBoxes)
            glyphs.push_back(pixelRectFromUnit(unit, image.width, image.height).integral());
        for (const Rect& unit : paragraph->originalLineRects)
            lines.push_back(pixelRectFromUnit(unit, image.width, image.height));
        std::vector<std::uint8_t> pixels = image.bytes;
        ASSERT_GT(eraseParagraphText(pixels, image.width, image.height, glyphs, lines, paragraph->lineStyles,
                                     paragraph->foregroundColor, paragraph->backgroundColor, lines.front().height),
                  0);
        // Every pixel of the source ink is refilled (opaque and light), none left to show through.
        QRect ink = testing::inkBounds(drawn);
        int leftOver = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x) {
                const std::uint8_t* source = image.row(y) + 4 * x;
                const std::uint8_t* erased = pixels.data() + image.bytesPerRow * y + 4 * x;
                if (qGray(source[0], source[1], source[2]) < 160 &&
                    !(erased[3] == 255 && qGray(erased[0], erased[1], erased[2]) > 200))
                    ++leftOver;
            }
        EXPECT_EQ(leftOver, 0);
    }
}

} // namespace
} // namespace norvale
