// The model's sure Latin runs put into a Japanese reading where that reads other Latin over them.
#include "platform/textrecognition/LatinInJapanese.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norvale {
namespace {

const Rect ink{0, 2, 200, 16};

// A reading of `text` with one character every 10 pixels from x = 0, the first `skip` cells left
// empty; spaces take a cell without a box.
LineReading japaneseReading(const std::string& text, int skip = 0) {
    LineReading reading{"", 0.8f, {}};
    double x = 10.0 * skip;
    for (char32_t c : unicodeScalars(text)) {
        const std::size_t begin = reading.text.size();
        appendUTF8(reading.text, c);
        if (c != U' ')
            reading.characters.push_back({begin, reading.text.size(), Rect{x + 1, 2, 8, 16}});
        x += 10;
    }
    return reading;
}

// The model's reading of `text`, one character every 10 pixels, each read as surely as `sure`.
RecognizedTextLine modelReading(const std::string& text, float sure = 0.97f) {
    RecognizedTextLine line;
    line.text = text;
    double x = 0;
    for (char32_t c : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, c);
        line.characters.push_back({character, x, x + 10, sure, x + 5});
        x += 10;
    }
    return line;
}

TEST(LatinInJapanese, PutsInTheModelsSureLatinWhereTheJapaneseReadingHasOtherLatin) {
    struct Case {
        const char* what;
        std::string japanese, model;
        float sure;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a file's extension", "会議メモbt", "会議×モ.txt", 0.97f, "会議メモ.txt"},
        {"a word and a size", "設定Json 3 KB", "設定json 3 KB", 0.97f, "設定json 3 KB"},
        {"kana read over the run", "会議メモbt", "会議.txtxt", 0.97f, "会議メモbt"},
        {"a run the model doubted", "会議メモbt", "会議×モ.txt", 0.6f, "会議メモbt"},
        {"a single letter", "写真a", "写真b", 0.97f, "写真a"},
    };
    for (const Case& c : cases) {
        const LineReading read = withTheModelsLatin(japaneseReading(c.japanese), modelReading(c.model, c.sure), ink);
        EXPECT_EQ(read.text, c.expected) << c.what;
        EXPECT_EQ(read.characters.size(),
                  unicodeScalars(c.expected).size() -
                      static_cast<std::size_t>(std::count(c.expected.begin(), c.expected.end(), ' ')))
            << c.what;
    }
}

} // namespace
} // namespace norvale
