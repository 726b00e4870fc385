// Lines in scripts the PP-OCR model does not know, read by Tesseract with the matching models.
#include "platform/textrecognition/ModelLineRecognizer.h"

#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"
#include "tests/support/EditDistance.h"
#include "tests/support/images/RenderedText.h"

#include <gtest/gtest.h>

#include <set>

namespace norvale {
namespace {

std::u32string scalars(const std::string& text) {
    std::vector<char32_t> all = unicodeScalars(text);
    return {all.begin(), all.end()};
}

// A Hangul line, of which the model reads nothing, is read as Korean at once, without loading (and
// reading with) the usual models and the Japanese ones first; a Japanese line goes to the Japanese
// models by its kana, and its Han characters are not read again as Traditional Chinese. Each model set
// holds 20-70 MiB.
TEST(ModelLineRecognizer, ReadsEachLineWithTheModelsOfItsScriptAlone) {
    struct Case {
        const char* text;
        const char* family;
        const char* models;
    };
    for (const Case& c : {Case{"저장하지 않은 변경 사항이 있습니다.", "Noto Sans CJK KR", "kor"},
                          Case{"重要なファイルは毎週バックアップしましょう。", "Noto Sans CJK JP", "jpn"},
                          Case{"ネットワークに接続できませんでした。", "Noto Sans CJK JP", "jpn"},
                          Case{"保存されていない変更があります。", "Noto Sans CJK JP", "jpn"}}) {
        testing::DrawnScene scene;
        scene.width = 460;
        scene.height = 44;
        testing::DrawnText text;
        text.text = c.text;
        text.family = c.family;
        text.pixelSize = 18;
        text.x = 12;
        text.y = 10;
        scene.texts.push_back(text);
        PixelImage page = pixelImageFromQImage(testing::renderScene(scene));
        PixelImage line = greyPixels(page, 0, 0, page.width, page.height);

        std::set<std::string> expected;
        for (const std::string& models : TesseractInstances::shared().loadedModels())
            expected.insert(models);
        expected.insert(c.models);
        LineReading reading = ModelLineRecognizer().readLine(line, "eng+chi_sim");
        EXPECT_LE(testing::editDistance(scalars(text.text), scalars(reading.text)), 1u) << reading.text;
        std::vector<std::string> loaded = TesseractInstances::shared().loadedModels();
        EXPECT_EQ(std::set<std::string>(loaded.begin(), loaded.end()), expected) << c.text;
    }
}

} // namespace
} // namespace norvale
