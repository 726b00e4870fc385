// Lines in scripts the PP-OCR model does not know, read by Tesseract with the matching models.
#include "platform/textrecognition/ModelLineRecognizer.h"

#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"
#include "tests/support/EditDistance.h"
#include "tests/support/images/RenderedText.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

std::u32string scalars(const std::string& text) {
    std::vector<char32_t> all = unicodeScalars(text);
    return {all.begin(), all.end()};
}

// The model reads nothing of a Hangul line: it is read as Korean at once, without loading (and
// reading with) the usual models and the Japanese ones first, which hold 40-70 MiB each.
TEST(ModelLineRecognizer, ReadsALineTheModelCannotReadAsKoreanFirst) {
    testing::DrawnScene scene;
    scene.width = 420;
    scene.height = 44;
    testing::DrawnText text;
    text.text = "저장하지 않은 변경 사항이 있습니다.";
    text.family = "Noto Sans CJK KR";
    text.pixelSize = 18;
    text.x = 12;
    text.y = 10;
    scene.texts.push_back(text);
    PixelImage page = pixelImageFromQImage(testing::renderScene(scene));
    PixelImage line = greyPixels(page, 0, 0, page.width, page.height);

    ModelLineRecognizer recognizer;
    LineReading reading = recognizer.readLine(line, "eng+chi_sim");
    EXPECT_LE(testing::editDistance(scalars(text.text), scalars(reading.text)), 1u) << reading.text;
    EXPECT_EQ(TesseractInstances::shared().loadedModels(), std::vector<std::string>{"kor"});
}

} // namespace
} // namespace norvale
