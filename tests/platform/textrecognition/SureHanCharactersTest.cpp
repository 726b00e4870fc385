// The line model's sure Han characters in lines that Tesseract's Traditional model read.
#include "platform/textrecognition/SureHanCharacters.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale {
namespace {

// The model's reading of `text`, each character one unit wide, sure but for the characters of `doubted`.
RecognizedTextLine modelReading(const std::string& text, const std::string& doubted) {
    RecognizedTextLine model;
    model.text = text;
    model.confidence = 0.98f;
    double left = 0;
    for (char32_t c : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, c);
        const bool doubt = doubted.find(character) != std::string::npos;
        model.characters.push_back({character, left, left + 1, doubt ? 0.7f : 0.99f, left + 0.5});
        left += 1;
    }
    return model;
}

TEST(SureHanCharacters, TakesTheModelsSureCharactersThatBothScriptsWrite) {
    struct Case {
        std::string read, model, doubted, expected;
    };
    const std::vector<Case> cases = {
        {"立即訂飄", "立即訂票", "", "立即訂票"},
        {"標準車廂栗價NT$1,490，早鳥可省35%。", "標准車厢票價NT$1,490，早烏可省35%。", "烏",
         "標準車廂票價NT$1,490，早鳥可省35%。"}, // "准" and "厢": Traditional forms; "烏": doubted
        {"開往高雄的高錢 14:35", "開往高雄的高鐵14:35", "", "開往高雄的高鐵 14:35"},
        // Left as read.
        {"開往臺中", "開往台中", "", "開往臺中"},           // the Traditional form of the model's
        {"免費改票", "免费改票", "", "免費改票"},           // the model's is a Simplified form
        {"發車前1小時", "發車1小時", "", "發車前1小時"},    // characters do not pair
        {"乗車券をご覧", "乘車券ご覧", "", "乗車券をご覧"}, // kana: a Japanese line
        // The model read "牛" twice and left "麥" unread: its characters pair by chance.
        {"含花生、牛奶及小麥，每份", "含花生、牛牛奶及小，每份", "", "含花生、牛奶及小麥，每份"},
    };
    for (const Case& c : cases) {
        LineReading reading{c.read, 0.9f, {}};
        EXPECT_EQ(withTheModelsSureHanCharacters(reading, modelReading(c.model, c.doubted)).text, c.expected) << c.read;
    }
}

} // namespace
} // namespace norvale
