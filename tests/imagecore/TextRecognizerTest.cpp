// Text recognition: the observation-to-line rules against a scripted engine, and real recognition of
// text drawn at test time.
#include "imagecore/TextRecognizer.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textrecognition/TesseractTextRecognitionEngine.h"
#include "tests/support/images/RenderedText.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvale {
namespace {

using testing::DrawnScene;
using testing::DrawnText;

// Answers with prepared observations and remembers the request it was given.
class ScriptedEngine : public TextRecognitionEngine {
public:
    std::vector<std::string> languages{"en-US"};
    // When set, the language query throws, which lets a test see how the caller copes with an
    // engine that cannot list its languages.
    bool languagesFail = false;
    std::vector<RecognizedObservation> observations;
    // A copy of the latest request, kept so that a test can check what was asked for after the
    // recognition has returned.
    RecognitionRequest lastRequest;

    std::vector<std::string> supportedRecognitionLanguages() override {
        if (languagesFail)
            throw TextRecognitionError("no languages");
        return languages;
    }
    // The image is ignored: the answer depends only on the observations set beforehand, so a blank
    // image of any size will do for these tests.
    std::vector<RecognizedObservation> recognize(const PixelImage&, const RecognitionRequest& request) override {
        lastRequest = request;
        return observations;
    }
};

// Builds an upright observation from a box with a bottom-left origin, which is why the top corners
// take maxY. The corners, the box and the character boxes are independent fields, so a test can
// change one afterwards to get a slanted line or a missing glyph.
RecognizedObservation observation(std::string text, Rect box) {
    RecognizedObservation result;
    result.text = std::move(text);
    result.confidence = 0.8f;
    result.boundingBox = box;
    result.topLeft = {box.minX(), box.maxY()};
    result.topRight = {box.maxX(), box.maxY()};
    result.bottomLeft = {box.minX(), box.minY()};
    result.bottomRight = {box.maxX(), box.minY()};
    // One box per byte-sized character, as a recogniser reports them.
    for (std::size_t i = 0; i < result.text.size(); ++i)
        result.characterBoxes.push_back({i, i + 1, {box.x + 0.01 * static_cast<double>(i), box.y, 0.01, box.height}});
    return result;
}

// Counts by grapheme rather than by byte, so a character of several bytes counts once. N graphemes
// have N + 1 boundaries, and writing the loop test as i + 1 < size keeps it from wrapping around
// when the list is empty.
std::size_t nonSpaceCharacters(const std::string& text) {
    std::size_t count = 0;
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
        count += TextRecognizer::containsNonWhitespace(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    return count;
}

TEST(TextRecognizerLines, WhiteSpaceRunsCollapseAndGlyphBoxesSkipSpaces) {
    // The text has 15 characters and as many boxes: ten letters, four blanks in the middle and a
    // line feed at the end. The run in the middle becomes one space, the trailing one disappears,
    // and the ten letter boxes remain.
    std::optional<OCRLine> line = TextRecognizer::makeLine(observation("Hello \t  world\n", {0.1, 0.1, 0.5, 0.1}));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "Hello world");
    EXPECT_EQ(line->glyphBoxes.size(), 10u);
    EXPECT_FLOAT_EQ(line->confidence, 0.8f);
}

TEST(TextRecognizerLines, BlankReadingsGiveNoLine) {
    EXPECT_FALSE(TextRecognizer::makeLine(observation("   ", {0, 0, 1, 1})));
    EXPECT_FALSE(TextRecognizer::makeLine(observation("", {0, 0, 1, 1})));
    // U+3000 is the ideographic space, three bytes in UTF-8, so white space has to be recognised
    // by code point and not byte by byte.
    EXPECT_FALSE(TextRecognizer::containsNonWhitespace("\u3000 \t"));
}

TEST(TextRecognizerLines, EmptyOrMissingCharacterBoxesAreSkipped) {
    RecognizedObservation source = observation("abc", {0, 0, 0.3, 0.1});
    // The box of "b" loses its width and the box of "c" is removed altogether, so only "a" keeps a
    // usable one. Neither defect may cost the line itself.
    source.characterBoxes[1].box.width = 0;
    source.characterBoxes.erase(source.characterBoxes.begin() + 2);
    EXPECT_EQ(TextRecognizer::makeLine(source)->glyphBoxes.size(), 1u);
}

TEST(TextRecognizerLines, SlantedLineGeometryUsesEdgeMidpointsAndMeanEdgeHeight) {
    // The four corners are replaced so that the left edge runs from y 0.1 to 0.2 and the right one
    // from 0.3 to 0.36. The midpoints are then 0.15 and 0.33, a rising line, and the height is the
    // mean of 0.1 and 0.06, which is 0.08.
    RecognizedObservation source = observation("up", {0.1, 0.1, 0.4, 0.3});
    source.bottomLeft = {0.1, 0.1};
    source.topLeft = {0.1, 0.2};
    source.bottomRight = {0.5, 0.3};
    source.topRight = {0.5, 0.36};
    LineGeometry geometry = *TextRecognizer::makeLine(source)->geometry;
    EXPECT_GT(geometry.end.y, geometry.start.y);
    EXPECT_NEAR(geometry.height, (0.1 + 0.06) / 2, 1e-12);
    EXPECT_NEAR(geometry.start.y, 0.15, 1e-12);
}

TEST(TextRecognizerRegions, MinimumTextHeightIsRelativeToTheRegion) {
    // The base of 0.006 of the full image is divided by the region's height: half the height gives
    // 0.012. A height of 0.004 would give 1.5, which is limited to 1, and a height of 0 gives 1
    // instead of a division by zero.
    EXPECT_FLOAT_EQ(TextRecognizer::minimumTextHeight({0, 0, 1, 1}), 0.006f);
    EXPECT_FLOAT_EQ(TextRecognizer::minimumTextHeight({0, 0.5, 1, 0.5}), 0.012f);
    EXPECT_FLOAT_EQ(TextRecognizer::minimumTextHeight({0, 0, 1, 0.004}), 1.0f);
    EXPECT_FLOAT_EQ(TextRecognizer::minimumTextHeight({0, 0, 1, 0}), 1.0f);
}

TEST(TextRecognizerRegions, RegionLinesAreMappedIntoTheWholeFrameAndSorted) {
    ScriptedEngine engine;
    // The boxes are relative to the region, not the image, and the lower line comes first on
    // purpose so that the sorting shows. With the region at y 0.5 and 0.5 high, the upper box
    // moves to 0.5 + 0.6 * 0.5 = 0.8 and a height of 0.4 shrinks to 0.2.
    engine.observations = {observation("lower", {0, 0, 1, 0.4}), observation("upper", {0, 0.6, 1, 0.4})};
    std::vector<OCRLine> lines = TextRecognizer::performRecognition(
        engine, PixelImage::blank(4, 4, PixelImage::Format::grey8), {0, 0.5, 1, 0.5}, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "upper");
    EXPECT_NEAR(lines[0].boundingBox.y, 0.8, 1e-12);
    EXPECT_NEAR(lines[1].boundingBox.height, 0.2, 1e-12);
    EXPECT_FLOAT_EQ(static_cast<float>(engine.lastRequest.minimumTextHeight), 0.012f);
    EXPECT_EQ(engine.lastRequest.regionOfInterest, (Rect{0, 0.5, 1, 0.5}));
}

TEST(TextRecognizerSettings, PreferredLanguagesComeFirstThenTheEnginesOthers) {
    struct Case {
        std::vector<std::string> supported;
        std::vector<std::string> expected;
    };
    // The engine's own order must not matter for preferred languages: Korean before Japanese comes
    // out as Japanese before Korean. French, which is not preferred, goes last, and preferred
    // languages the engine lacks are not added.
    for (const Case& c : std::vector<Case>{
             {{"en-US", "fr-FR"}, {"en-US", "fr-FR"}},
             {{"fr-FR", "zh-Hant", "zh-Hans"}, {"zh-Hans", "zh-Hant", "fr-FR"}},
             {{"ko-KR", "ja-JP", "en-US", "zh-Hans"}, {"zh-Hans", "en-US", "ja-JP", "ko-KR"}},
         }) {
        ScriptedEngine engine;
        engine.languages = c.supported;
        RecognitionRequest request;
        TextRecognizer::configure(request, engine);
        EXPECT_EQ(request.recognitionLanguages, c.expected);
        EXPECT_TRUE(request.accurate && request.usesLanguageCorrection && request.automaticallyDetectsLanguage);
    }
}

TEST(TextRecognizerSettings, UnreadableOrEmptyLanguageListKeepsTheRequestsList) {
    // The first pass makes the query throw, the second makes it return an empty list. In both,
    // configure must neither let the exception out nor overwrite the list already in the request.
    for (bool fails : {true, false}) {
        ScriptedEngine engine;
        engine.languagesFail = fails;
        engine.languages.clear();
        RecognitionRequest request;
        request.recognitionLanguages = {"de-DE"};
        TextRecognizer::configure(request, engine);
        EXPECT_EQ(request.recognitionLanguages, std::vector<std::string>{"de-DE"});
    }
}

TEST(TesseractModels, SourceLanguagePicksItsModelsAndChineseWithEnglishIsTheDefault) {
    using Engine = TesseractTextRecognitionEngine;
    // The first language decides: traditional Chinese ahead of simplified gives chi_tra alone,
    // while the reverse order gives the default pair. A bare "ko" without a region is accepted
    // too, and a language with no entry, such as French, falls back to the default.
    EXPECT_EQ(Engine::modelsForLanguages({}), "eng+chi_sim");
    EXPECT_EQ(Engine::modelsForLanguages({"zh-Hans", "zh-Hant", "en-US"}), "eng+chi_sim");
    EXPECT_EQ(Engine::modelsForLanguages({"zh-Hant", "zh-Hans"}), "chi_tra");
    EXPECT_EQ(Engine::modelsForLanguages({"ja-JP", "zh-Hans"}), "jpn");
    EXPECT_EQ(Engine::modelsForLanguages({"ko", "zh-Hans"}), "kor+eng");
    EXPECT_EQ(Engine::modelsForLanguages({"fr-FR"}), "eng+chi_sim");
}

// Needs a real Tesseract installation: a model missing from its data folder fails this test with
// the language's name.
TEST(TesseractModels, TheInstalledModelsGiveAllFiveLanguages) {
    // The set-up script installs a model for each; the list is read from Tesseract's data folder.
    TesseractTextRecognitionEngine engine;
    std::vector<std::string> languages = engine.supportedRecognitionLanguages();
    for (const char* language : {"zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR"})
        EXPECT_NE(std::find(languages.begin(), languages.end(), language), languages.end()) << language;
}

// ---- real recognition of drawn text (one engine per test thread, started once) ----

std::vector<OCRLine> recognizeScene(const DrawnScene& scene) {
    // Goes through the whole path, from Qt drawing through the pixel image to the recogniser's own
    // engine, so these tests depend on the installed models and fonts as well as on the code.
    return TextRecognizer::recognize(pixelImageFromQImage(testing::renderScene(scene)));
}

// Boxes may touch the edges of the unit square, but an empty box is refused, since it would pass
// the four edge checks while holding no text.
bool insideUnitSquare(const Rect& box) {
    return box.minX() >= 0 && box.minY() >= 0 && box.maxX() <= 1 && box.maxY() <= 1 && box.width > 0 && box.height > 0;
}

TEST(TextRecognizerOnDrawnText, TwoEnglishLinesComeBackInReadingOrderWithTheirGlyphs) {
    DrawnScene scene;
    // The three spaces in the first text check that white space is also collapsed on real
    // readings, not only on scripted ones.
    scene.texts = {{"Quiet   morning light", 30, 30, 30}, {"Second line of text", 30, 110, 30}};
    std::vector<OCRLine> lines = recognizeScene(scene);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Quiet morning light");
    EXPECT_EQ(lines[1].text, "Second line of text");
    for (const OCRLine& line : lines) {
        EXPECT_TRUE(insideUnitSquare(line.boundingBox));
        EXPECT_EQ(line.glyphBoxes.size(), nonSpaceCharacters(line.text)) << line.text;
        EXPECT_GT(line.confidence, 0.5f);
        EXPECT_LE(line.confidence, 1.0f);
        ASSERT_TRUE(line.geometry);
        EXPECT_NEAR(line.geometry->start.y, line.geometry->end.y, 0.01);
    }
    // Bottom-left origin: the first (upper) line has the larger y, and it sits in the top half.
    EXPECT_GT(lines[0].boundingBox.minY(), lines[1].boundingBox.maxY());
    EXPECT_GT(lines[0].boundingBox.minY(), 0.5);
}

TEST(TextRecognizerOnDrawnText, ChineseLineComesBackWithoutSpaces) {
    const std::string drawn = "今天天气很好我们一起去公园散步";
    DrawnScene scene;
    scene.width = 700;
    scene.height = 120;
    scene.texts = {{drawn, 30, 40, 32}};
    std::vector<OCRLine> lines = recognizeScene(scene);
    ASSERT_FALSE(lines.empty());
    const std::string& text = lines[0].text;
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    std::vector<char32_t> expected = unicodeScalars(drawn);
    std::vector<char32_t> actual = unicodeScalars(text);
    std::size_t matching = 0;
    // Compares position by position and stops at the shorter text. The check below allows one
    // wrong character out of 15; a character dropped or added early shifts all that follow and so
    // counts as many misses.
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        matching += expected[i] == actual[i];
    EXPECT_GE(matching + 1, expected.size()) << text;
}

TEST(TextRecognizerOnDrawnText, LightTextOnADarkBackgroundIsRead) {
    DrawnScene scene;
    scene.height = 120;
    scene.background = QColor(18, 28, 64);
    scene.texts = {{"Yellow words on navy", 30, 40, 28, QColor(250, 220, 60)}};
    std::vector<OCRLine> lines = recognizeScene(scene);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Yellow words on navy");
}

TEST(TextRecognizerOnDrawnText, RegionOfInterestGivesOnlyItsLinesInWholeImageCoordinates) {
    DrawnScene scene;
    scene.height = 240;
    scene.texts = {{"Top line stays out", 30, 30, 28}, {"Bottom line is read", 30, 160, 28}};
    QImage image = testing::renderScene(scene);
    // The region has a bottom-left origin, so y from 0 to 0.5 is the lower half of the picture.
    // The drawn positions count from the top, which puts the text at 160 of 240 inside it and the
    // one at 30 outside.
    Rect bottomHalf{0, 0, 1, 0.5};
    std::vector<OCRLine> lines = TextRecognizer::recognize(pixelImageFromQImage(image), bottomHalf);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Bottom line is read");
    QRect ink = testing::inkBounds(scene.texts[1]);
    // The ink bounds are pixels from the top left; the conversion scales them by the image size
    // and flips y, so that they can be compared with the recogniser's box. A box left relative to
    // the region would miss the expected middle by far more than 0.03.
    Rect expected = unitRectFromPixels({double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())},
                                       image.width(), image.height());
    EXPECT_NEAR(lines[0].boundingBox.midY(), expected.midY(), 0.03);
    EXPECT_NEAR(lines[0].boundingBox.minX(), expected.minX(), 0.02);
    EXPECT_TRUE(insideUnitSquare(lines[0].boundingBox));
}

TEST(TextRecognizerOnDrawnText, UpwardSlantedLineHasItsEndHigherThanItsStart) {
    DrawnScene scene;
    scene.width = 800;
    scene.height = 300;
    DrawnText slanted{"A line that climbs to the right", 40, 200, 30};
    slanted.rotationDegrees = -6;
    scene.texts = {slanted};
    std::vector<OCRLine> lines = recognizeScene(scene);
    ASSERT_FALSE(lines.empty());
    const LineGeometry& geometry = *lines[0].geometry;
    EXPECT_GT(geometry.end.y, geometry.start.y + 0.05);
    // The upright box around a slanted line includes its climb, so the height of the text itself,
    // measured along the edges, has to be smaller.
    EXPECT_LT(geometry.height, lines[0].boundingBox.height);
}

TEST(TextRecognizerOnDrawnText, BlankImageGivesNoLines) {
    DrawnScene scene;
    EXPECT_TRUE(recognizeScene(scene).empty());
}

} // namespace
} // namespace norvale
