// Patches over drawn images: what they erase and draw, where they lie, their cache, their limits and
// the room a translation may take.
#include "imagecore/PatchRenderer.h"

#include "common/text/TextUtilities.h"
#include "imagecore/GuiApplication.h"
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/RenderedText.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::DrawnScene;
using testing::DrawnText;

// Renders translations over drawn text and checks the patches as pixels, as rectangles and as
// cache entries. The first test takes its paragraphs from the recogniser; the other rendering
// tests go through fixtureOf, which draws the lines and describes each by hand, so that no
// misreading can disturb them. A PatchRenderer is made from an image and its paragraphs, and
// render(index, translation) then returns a shared patch, or null when it refuses. Comparing these
// pointers tells a cache hit from a fresh rendering. The plain TEST cases at the end draw no text:
// they check size limits, the room for a translation and the lookup of a paragraph.
class PatchRendererTest : public ::testing::Test {
protected:
    // Qt needs a QGuiApplication before fonts can be used, so it is made once, ahead of the
    // suite's tests. The offscreen platform needs no display.
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen)); }
};

// A paragraph for one drawn line, built from where its ink lies: the line box a little larger than
// the ink, one glyph box over the ink, dark text on a light page.
TextParagraph paragraphFor(const DrawnText& drawn, int imageWidth, int imageHeight) {
    QRect ink = testing::inkBounds(drawn);
    Rect inkRect{double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())};
    // A negative inset grows the rectangle. Ink of 200 × 30 at (40, 65) gives a line box of 204 ×
    // 36 at (38, 62), and the bounding box below, grown by 2 more on each side, is 208 × 40 at
    // (36, 60).
    Rect line = inkRect.insetBy(-2, -3);
    Rect unitLine = unitRectFromPixels(line, imageWidth, imageHeight);
    TextParagraph paragraph;
    paragraph.text = drawn.text;
    paragraph.boundingBox = unitRectFromPixels(line.insetBy(-2, -2), imageWidth, imageHeight);
    paragraph.lineRects = {unitLine};
    paragraph.lineCount = 1;
    paragraph.backgroundColor = {1, 1, 1, 1};
    paragraph.foregroundColor = {drawn.color.redF(), drawn.color.greenF(), drawn.color.blueF(), 0.96};
    paragraph.isLightBackgroundPage = true;
    paragraph.glyphBoxes = {unitRectFromPixels(inkRect, imageWidth, imageHeight)};
    // The per-line lists from here on hold one entry each, for the single line, and stay parallel:
    // rectangle, text, colours and geometry at index 0 belong together.
    paragraph.originalLineRects = {unitLine};
    paragraph.originalLineTexts = {drawn.text};
    paragraph.lineStyles = {{paragraph.backgroundColor, paragraph.foregroundColor}};
    // The line's axis runs level through the middle of its box, from the left edge to the right,
    // followed by the box height. All of it is in unit coordinates, like the rectangles above.
    paragraph.lineGeometry = {
        {{unitLine.minX(), unitLine.midY()}, {unitLine.maxX(), unitLine.midY()}, unitLine.height}};
    return paragraph;
}

// paragraphs[i] describes scene.texts[i], so the index a test passes to render is also the index
// of the drawn line.
struct Fixture {
    DrawnScene scene;
    PixelImage image;
    std::vector<TextParagraph> paragraphs;
};

// Dark lines of text on a white page, one paragraph each.
Fixture fixtureOf(const std::vector<DrawnText>& texts, int width = 640, int height = 240) {
    Fixture fixture;
    fixture.scene.width = width;
    fixture.scene.height = height;
    fixture.scene.texts = texts;
    // The scene must have its size and texts by now, since the pixels are taken from it once and
    // are not updated later.
    fixture.image = pixelImageFromQImage(testing::renderScene(fixture.scene));
    for (const DrawnText& text : texts)
        fixture.paragraphs.push_back(paragraphFor(text, width, height));
    return fixture;
}

DrawnText drawn(std::string text, int x, int y, double size = 32) {
    DrawnText line;
    line.text = std::move(text);
    line.x = x;
    line.y = y;
    line.pixelSize = size;
    line.family = "Liberation Sans";
    return line;
}

// The image with the patch laid over it.
QImage composited(const PixelImage& image, const ImagePatch& patch) {
    // The result is a separate image in a format QPainter can paint on, so the source image stays
    // as it was for further checks.
    QImage result = qImageFromPixelImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // The patch goes to its own top left corner without scaling. Because patch rectangles lie on
    // whole pixels, its pixels land exactly on those of the image.
    painter.drawImage(QPointF(patch.rect().x, patch.rect().y), qImageFromPixelImage(patch.image()));
    // Painting has to end before the image is handed back, so that no painter is still active on
    // it.
    painter.end();
    return result;
}

std::string recognisedText(const QImage& image) {
    std::string text;
    // Lines are joined without a separator, so a phrase the recogniser splits in two, such as 你好
    // and 世界, is still found as one string.
    for (const OCRLine& line : TextRecognizer::recognize(pixelImageFromQImage(image)))
        text += line.text;
    return text;
}

TEST_F(PatchRendererTest, RecognisedHelloWorldIsReplacedByItsTranslation) {
    DrawnScene scene;
    scene.width = 480;
    scene.height = 160;
    scene.texts = {drawn("Hello world", 60, 50, 40)};
    QImage source = testing::renderScene(scene);
    PixelImage image = pixelImageFromQImage(source);
    std::vector<TextParagraph> paragraphs = ParagraphExtractor::paragraphs(TextRecognizer::recognize(image), image, 80);
    // A fatal check, because the next line and the render calls use index 0.
    ASSERT_EQ(paragraphs.size(), 1u);
    ASSERT_EQ(paragraphs[0].text, "Hello world");

    auto renderer = PatchRenderer::create(image, paragraphs);
    ASSERT_TRUE(renderer);
    auto patch = renderer->render(0, "你好世界");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->image().width, int(patch->rect().width));
    EXPECT_EQ(patch->image().height, int(patch->rect().height));
    const Rect& r = patch->rect();
    // Flooring changes nothing only if all four values are whole, so this shows the patch lies on
    // the pixel grid.
    EXPECT_EQ(r, Rect(std::floor(r.x), std::floor(r.y), std::floor(r.width), std::floor(r.height)));
    // Normalised rectangles measure y upwards from the bottom edge, pixel ones downwards from the
    // top. A patch covering rows 40 to 100 of the 160 has its normalised y at 1 - 100 / 160 =
    // 0.375.
    Rect expected{r.x / 480, 1 - (r.y + r.height) / 160, r.width / 480, r.height / 160};
    EXPECT_NEAR(patch->normalizedRect().x, expected.x, 1e-12);
    EXPECT_NEAR(patch->normalizedRect().y, expected.y, 1e-12);
    EXPECT_NEAR(patch->normalizedRect().width, expected.width, 1e-12);
    EXPECT_NEAR(patch->normalizedRect().height, expected.height, 1e-12);

    std::string reread = recognisedText(composited(image, *patch));
    EXPECT_NE(reread.find("你好世界"), std::string::npos) << reread;
    EXPECT_EQ(reread.find("Hello"), std::string::npos) << reread;

    // The source text itself, or nothing to show, gives no patch.
    EXPECT_FALSE(renderer->render(0, "Hello world"));
    EXPECT_FALSE(renderer->render(0, " \n\t "));
    // Surrounding white space is not part of the translation.
    EXPECT_EQ(renderer->render(0, "  你好世界 \n"), patch);
    // Four requests leave one entry: the two refused ones store no patch, and the padded
    // translation finds the first one's.
    EXPECT_EQ(renderer->cachedPatchCount(), 1u);
}

TEST_F(PatchRendererTest, PatchErasesTheSourceTextAndDrawsTheTranslationElsewhereTransparent) {
    Fixture fixture = fixtureOf({drawn("Erase this line", 40, 60)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    ASSERT_TRUE(renderer);
    // The translation is much shorter than the source, which leaves the end of the source line
    // bare for the last check of this test.
    auto patch = renderer->render(0, "Neu");
    ASSERT_TRUE(patch);
    const PixelImage& pixels = patch->image();
    ASSERT_EQ(pixels.format, PixelImage::Format::rgba8Premultiplied);

    QRect ink = testing::inkBounds(fixture.scene.texts[0]);
    int transparent = 0, opaqueWhite = 0, dark = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = pixels.row(y) + 4 * x;
            // The outermost ring of pixels must be fully transparent, so the patch has no visible
            // edge where it meets the image.
            bool onFrame = x == 0 || y == 0 || x == pixels.width - 1 || y == pixels.height - 1;
            if (onFrame) {
                EXPECT_EQ(p[3], 0) << x << "," << y;
            }
            transparent += p[3] == 0;
            opaqueWhite += p[3] == 255 && p[0] > 240 && p[1] > 240 && p[2] > 240;
            // The alpha test matters here: in premultiplied form a transparent pixel is 0, 0, 0
            // and would otherwise count as dark.
            dark += p[3] > 200 && p[0] < 80 && p[1] < 80 && p[2] < 80;
        }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaqueWhite, 0); // the source strokes refilled with the page
    EXPECT_GT(dark, 20);       // the translation

    // The source text's far end, where the short translation does not reach, is page white again.
    QImage result = composited(fixture.image, *patch);
    // Looks at the last third of the source ink only. With ink 240 wide starting at x = 40, the
    // scan starts at 40 + 240 * 2 / 3 = 200. QRect's bottom and right are the last rows and
    // columns inside it, hence the <= in the loops.
    int darkInTail = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left() + ink.width() * 2 / 3; x <= ink.right(); ++x)
            darkInTail += qGray(result.pixel(x, y)) < 128;
    EXPECT_EQ(darkInTail, 0);
}

TEST_F(PatchRendererTest, PatchPngDecodesToTheSameImage) {
    Fixture fixture = fixtureOf({drawn("Encode me", 40, 60)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto patch = renderer->render(0, "Kodiere mich");
    ASSERT_TRUE(patch);
    std::optional<std::string> png = patch->pngData();
    ASSERT_TRUE(png);
    QImage decoded = QImage::fromData(QByteArray::fromStdString(*png), "PNG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(patch->image().width, patch->image().height));
    // PNG stores colours without premultiplied alpha, so both images are compared as plain ARGB32.
    QImage original = qImageFromPixelImage(patch->image()).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), original);
}

TEST_F(PatchRendererTest, PositionedPatchSharesItsImage) {
    Fixture fixture = fixtureOf({drawn("Move me", 40, 60)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto patch = renderer->render(0, "Bewege mich");
    ASSERT_TRUE(patch);
    auto moved = patch->positioned({10, 20, patch->rect().width, patch->rect().height}, {1000, 500});
    // Equal addresses show that moving a patch shares the pixels instead of copying them.
    EXPECT_EQ(&moved->image(), &patch->image());
    EXPECT_EQ(moved->fontSize(), patch->fontSize());
    // The new rectangle is normalised by the size passed with it, not by the source image's: 10 /
    // 1000 = 0.01.
    EXPECT_DOUBLE_EQ(moved->normalizedRect().x, 0.01);
}

TEST_F(PatchRendererTest, EachParagraphAndTranslationHasItsOwnPatch) {
    Fixture fixture = fixtureOf({drawn("First line", 40, 40), drawn("Second line", 40, 140)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto first = renderer->render(0, "Gleich");
    auto second = renderer->render(1, "Gleich");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // The translation is the same for both, so only the paragraph index can keep the two entries
    // apart.
    EXPECT_NE(first, second);
    EXPECT_NE(first->rect(), second->rect());
    EXPECT_EQ(renderer->cachedPatchCount(), 2u);
    EXPECT_EQ(renderer->cacheBytes(), first->byteCount() + second->byteCount());
    // There are two paragraphs, so index 2 is out of range and gives null.
    EXPECT_FALSE(renderer->render(2, "Gleich"));
}

TEST_F(PatchRendererTest, CanonicallyEquivalentTranslationsShareOneKey) {
    Fixture fixture = fixtureOf({drawn("Coffee", 40, 60)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto composed = renderer->render(0, "Caf\u00e9");
    ASSERT_TRUE(composed);
    // The accented letter is one code point in the first request and a plain e with a combining
    // accent here. Getting the same pointer back means both spellings lead to one cache entry.
    EXPECT_EQ(renderer->render(0, "Cafe\u0301"), composed);
}

TEST_F(PatchRendererTest, CacheEvictsTheOldestPatchesUntilANewOneFits) {
    Fixture fixture =
        fixtureOf({drawn("One", 20, 20), drawn("Two", 220, 20), drawn("Three", 420, 20), drawn("Four", 20, 140)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    std::vector<std::shared_ptr<const ImagePatch>> patches;
    for (std::size_t i = 0; i < 4; ++i) {
        patches.push_back(renderer->render(i, "Ein" + std::to_string(i)));
        ASSERT_TRUE(patches.back());
    }
    std::size_t all = renderer->cacheBytes();
    ASSERT_EQ(all,
              patches[0]->byteCount() + patches[1]->byteCount() + patches[2]->byteCount() + patches[3]->byteCount());

    // With room for three patches, the fourth pushes out the oldest ones first, whatever was used since.
    auto renderer2 = PatchRenderer::create(fixture.image, fixture.paragraphs);
    // Exactly the bytes of the first three patches, so these fit together and the fourth cannot
    // join them without an eviction.
    std::size_t limit = all - patches[3]->byteCount();
    renderer2->setCacheLimit(limit);
    // Holding the pointers keeps evicted patches alive, so a fresh patch cannot reuse an old
    // address and pass for a hit in the comparisons below.
    std::vector<std::shared_ptr<const ImagePatch>> again;
    for (std::size_t i = 0; i < 3; ++i)
        again.push_back(renderer2->render(i, "Ein" + std::to_string(i)));
    EXPECT_EQ(renderer2->render(0, "Ein0"), again[0]); // a hit does not refresh its place
    auto fourth = renderer2->render(3, "Ein3");
    ASSERT_TRUE(fourth);
    EXPECT_LE(renderer2->cacheBytes(), limit);
    EXPECT_NE(renderer2->render(0, "Ein0"), again[0]); // evicted, so rendered afresh
    // Bringing Ein0 back may evict again, but from the oldest end, so the newer Ein3 is still a
    // hit.
    EXPECT_EQ(renderer2->render(3, "Ein3"), fourth);
}

TEST_F(PatchRendererTest, PatchLargerThanTheCacheIsReturnedButNotStored) {
    Fixture fixture = fixtureOf({drawn("Small", 20, 20), drawn("Large", 20, 120, 60)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto small = renderer->render(0, "Klein");
    ASSERT_TRUE(small);
    // Set after the small patch is stored and 16 bytes above its size: the small patch fits this
    // limit, the large one does not.
    renderer->setCacheLimit(small->byteCount() + 16);
    auto large = renderer->render(1, "Gross");
    ASSERT_TRUE(large);
    EXPECT_GT(large->byteCount(), small->byteCount() + 16);
    // The count is zero, not one: the small patch has gone as well, although it would fit the
    // limit alone.
    EXPECT_EQ(renderer->cachedPatchCount(), 0u);
    EXPECT_EQ(renderer->cacheBytes(), 0u);
    EXPECT_NE(renderer->render(1, "Gross"), large);
}

TEST_F(PatchRendererTest, PatchOverTwentyFourMebibytesIsNeverCached) {
    // A 4,000 × 1,700 crop takes 27.2 MB.
    DrawnText huge = drawn("Big", 60, 40, 1000);
    Fixture fixture = fixtureOf({huge}, 4100, 1800);
    // An inset of 50 on each side leaves 4,000 × 1,700 pixels. At 4 bytes each that is 27,200,000
    // bytes, above the 25,165,824 of 24 MiB. The boxes and the geometry below are all replaced
    // together, so that they describe the same large line.
    Rect line = unitRectFromPixels(Rect{0, 0, 4100, 1800}.insetBy(50, 50), 4100, 1800);
    TextParagraph& paragraph = fixture.paragraphs[0];
    paragraph.boundingBox = line;
    paragraph.lineRects = paragraph.originalLineRects = {line};
    paragraph.lineGeometry = {{{line.minX(), line.midY()}, {line.maxX(), line.midY()}, line.height}};
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    auto patch = renderer->render(0, "Gross");
    ASSERT_TRUE(patch);
    EXPECT_GT(patch->byteCount(), PatchRenderer::defaultCacheLimit);
    EXPECT_EQ(renderer->cachedPatchCount(), 0u);
}

TEST_F(PatchRendererTest, FailedRequestsAreRefusedUpToOneHundredAndSixtyKeys) {
    // Nothing is drawn under the paragraph, so erasing finds nothing and every request fails.
    Fixture fixture = fixtureOf({drawn("Ghost", 40, 60)});
    PixelImage blank = PixelImage::blank(640, 240, PixelImage::Format::rgba8Premultiplied);
    // Setting every byte to 255 makes the page opaque white, alpha included.
    std::fill(blank.bytes.begin(), blank.bytes.end(), 255);
    auto renderer = PatchRenderer::create(blank, fixture.paragraphs);
    EXPECT_FALSE(renderer->render(0, "Geist"));
    EXPECT_EQ(renderer->refusedKeyCount(), 1u);
    EXPECT_FALSE(renderer->render(0, "Geist"));
    // Asking again with the same key fails without adding a second entry.
    EXPECT_EQ(renderer->refusedKeyCount(), 1u);
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(renderer->render(0, "Geist " + std::to_string(i)));
    // The loop adds 200 new keys to the first, 201 distinct failures in all, of which 160 are
    // remembered.
    EXPECT_EQ(renderer->refusedKeyCount(), 160u);
}

TEST_F(PatchRendererTest, TranslationThatFitsNowhereIsRefused) {
    Fixture fixture = fixtureOf({drawn("Tiny", 40, 60, 14)});
    auto renderer = PatchRenderer::create(fixture.image, fixture.paragraphs);
    std::string endless;
    for (int i = 0; i < 200; ++i)
        endless += "word ";
    // These 1,000 characters are far below the length tried next, so it is the lack of room that
    // refuses them, and the failure is remembered under its key.
    EXPECT_FALSE(renderer->render(0, endless));
    EXPECT_EQ(renderer->refusedKeyCount(), 1u);
    EXPECT_FALSE(renderer->render(0, std::string(12'001, 'x')));
    EXPECT_EQ(renderer->refusedKeyCount(), 1u); // too long is turned away before any work
}

TEST(PatchRendererLimits, ImagesOverTheSizeLimitsAreRefused) {
    struct Case {
        int width;
        int height;
        bool accepted;
    };
    // Both a side and the area are limited. 16,384 × 1,953 is 31,997,952 pixels and passes; 5,657
    // × 5,657 is 32,001,649 and fails although each side is well within bounds. One pixel more
    // than 16,384 on either side fails whatever the area, and so does an empty image.
    const Case cases[] = {
        {16'384, 1'953, true}, {16'385, 1, false}, {1, 16'385, false}, {5'657, 5'657, false}, {0, 10, false}};
    for (const Case& c : cases) {
        // Only the accepted image needs its pixels: the size alone turns the others away.
        PixelImage image = c.accepted ? PixelImage::blank(c.width, c.height, PixelImage::Format::rgba8Premultiplied)
                                      : PixelImage{c.width, c.height, std::size_t(c.width) * 4, {}, {}};
        // The image is moved into the renderer, so the message takes the size from the case.
        EXPECT_EQ(PatchRenderer::create(std::move(image), {}) != nullptr, c.accepted) << c.width << "x" << c.height;
    }
}

TEST(PatchRendererLimits, GreyImagesAreReadAsOpaqueGrey) {
    PixelImage grey = PixelImage::blank(4, 2, PixelImage::Format::grey8);
    grey.bytes[5] = 200;
    auto renderer = PatchRenderer::create(grey, {});
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->width(), 4);
    EXPECT_EQ(renderer->height(), 2);
}

TEST(PatchRendererRoom, TranslationGrowsRightAndDownUntilTwoPixelsBeforeANeighbour) {
    // Image 1000 × 500; the paragraph box is (100, 100, 200, 40), font size 20.
    auto paragraphAt = [](Rect pixels) {
        TextParagraph paragraph;
        // Paragraph boxes are handed over in unit coordinates, while availableTextRect takes and
        // returns pixels.
        paragraph.boundingBox = unitRectFromPixels(pixels, 1000, 500);
        return paragraph;
    };
    Rect box{100, 100, 200, 40};
    struct Case {
        const char* name;
        Rect neighbour;
        Rect expected;
    };
    // The box's middle is (200, 120). A neighbour limits the width only if it starts right of 200,
    // and the height only if it starts below 120. Starting at x = 310 it leaves 310 - 2 - 100 =
    // 208; at 298 it would leave 196, but the room never shrinks below the box's own 200.
    // Downwards, a top at 150 leaves 48, and one at 138 would leave 36, so the box's 40 stands.
    // Unhindered, the room is 200 + 76 wide and 40 + 26 high.
    const Case cases[] = {
        // Free room: 0.38 × width to the right (less than 4 × size), 1.3 × size down.
        {"none", {900, 400, 10, 10}, {100, 100, 276, 66}},
        {"right neighbour 10 px away", {310, 90, 100, 30}, {100, 100, 208, 66}},
        // Grown paragraph boxes of close paragraphs overlap by a few pixels: the neighbour still stops the text.
        {"right neighbour starting inside the box", {298, 90, 100, 30}, {100, 100, 200, 66}},
        {"right neighbour starting left of the middle", {180, 90, 100, 30}, {100, 100, 276, 66}},
        {"neighbour below", {120, 150, 100, 30}, {100, 100, 276, 48}},
        {"neighbour below starting inside the box", {120, 138, 100, 30}, {100, 100, 276, 40}},
        {"neighbour starting above the middle", {120, 110, 100, 30}, {100, 100, 276, 66}},
    };
    for (const Case& c : cases) {
        auto renderer = PatchRenderer::create(PixelImage::blank(1000, 500, PixelImage::Format::rgba8Premultiplied),
                                              {paragraphAt(box), paragraphAt(c.neighbour)});
        Rect room = renderer->availableTextRect(0, box, 20);
        // The top left corner stays put in each case. The small tolerance absorbs rounding from
        // turning the neighbours' boxes into unit coordinates and back.
        EXPECT_NEAR(room.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(room.y, c.expected.y, 1e-9) << c.name;
        EXPECT_NEAR(room.width, c.expected.width, 1e-9) << c.name;
        EXPECT_NEAR(room.height, c.expected.height, 1e-9) << c.name;
    }
}

TEST(PatchRendererParagraphIndex, EqualTextsAreTellApartByTheNearestBoxCentre) {
    auto paragraphAt = [](std::string text, Rect box) {
        TextParagraph paragraph;
        paragraph.text = std::move(text);
        paragraph.boundingBox = box;
        return paragraph;
    };
    auto renderer = PatchRenderer::create(
        PixelImage::blank(10, 10, PixelImage::Format::rgba8Premultiplied),
        {paragraphAt("Caf\u00e9", {0.1, 0.1, 0.2, 0.1}), paragraphAt("Other", {0.5, 0.5, 0.2, 0.1}),
         paragraphAt("Cafe\u0301", {0.6, 0.6, 0.2, 0.1}), paragraphAt("Caf\u00e9", {0.1, 0.1, 0.2, 0.1})});
    // The centre asked for is (0.65, 0.6). "Other", centred at (0.6, 0.55), is just as near as
    // paragraph 2 at (0.7, 0.65), but its text rules it out. Paragraph 2 matches although its
    // accent is spelled differently, and it is nearer than paragraphs 0 and 3.
    EXPECT_EQ(renderer->paragraphIndex("Caf\u00e9", {0.55, 0.55, 0.2, 0.1}), 2u);
    // Paragraphs 0 and 3 have the same box and so the same distance, and the lower index wins.
    EXPECT_EQ(renderer->paragraphIndex("Cafe\u0301", {0.1, 0.1, 0.2, 0.1}), 0u); // the first of a tie
    EXPECT_EQ(renderer->paragraphIndex("Missing", {0.1, 0.1, 0.2, 0.1}), std::nullopt);
}

} // namespace
} // namespace norvale
