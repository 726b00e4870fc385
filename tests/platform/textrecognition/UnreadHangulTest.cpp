#include "platform/textrecognition/UnreadHangul.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale {
namespace {

// The model's reading of `text`: each character 10 columns wide, one after the other, with the
// centres given (a dropped syllable leaves a wider step between two of them).
RecognizedTextLine modelReading(const std::string& text, const std::vector<double>& centres, float confidence = 0.99f) {
    RecognizedTextLine line;
    line.text = text;
    line.confidence = confidence;
    std::size_t k = 0;
    for (char32_t scalar : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, scalar);
        const double centre = centres.at(k++);
        line.characters.push_back({character, centre - 5, centre + 5, confidence, centre});
    }
    return line;
}

// Tesseract's reading of `text`, each character in a box from its left column given.
LineReading koreanReading(const std::string& text, const std::vector<double>& lefts, float confidence = 0.6f) {
    LineReading reading;
    reading.confidence = confidence;
    std::size_t k = 0;
    for (char32_t scalar : unicodeScalars(text)) {
        const std::size_t begin = reading.text.size();
        appendUTF8(reading.text, scalar);
        if (scalar != U' ') {
            const double left = lefts.at(k++);
            reading.characters.push_back({begin, reading.text.size(), Rect{left, 0, 12, 20}});
        }
    }
    return reading;
}

// The reading with the box of its `index`th character `width` wide.
LineReading withBoxWidth(LineReading reading, std::size_t index, double width) {
    reading.characters.at(index).box.width = width;
    return reading;
}

// The model's reading of one character whose extent reaches halfway to the line's ends.
RecognizedTextLine oneWideCharacter(const std::string& text, double left, double right, double centre) {
    RecognizedTextLine line;
    line.text = text;
    line.confidence = 0.97f;
    line.characters.push_back({text, left, right, 0.97f, centre});
    return line;
}

TEST(UnreadHangul, PutsTheSyllablesOfTheKoreanReadingWhereTheModelReadNothing) {
    const PixelImage blank = PixelImage::blank(200, 30, PixelImage::Format::grey8); // no ink: spaces stay
    const Rect ink{0, 5, 200, 20};
    struct Case {
        RecognizedTextLine model;
        LineReading korean;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The model's characters stand where the Korean model misread them ("18:05" as "18105").
        {modelReading("1213:05", {5, 15, 45, 55, 80, 90, 100}),
         koreanReading("12월13일 18105", {0, 10, 22, 40, 50, 62, 75, 85, 95, 105, 115}), "12월13일:05"},
        // Before the first character read and after the last, the Korean reading stands whole ("결제 API").
        {modelReading("API", {35, 45, 55}), koreanReading("결제401", {0, 14, 30, 40, 50}), "결제API"},
        {modelReading("12", {35, 45}), koreanReading("가12나.", {10, 30, 40, 60, 72}), "가12나."},
        // Letters alone and doubtful readings are the Korean model's readings of other scripts.
        {modelReading("API", {35, 45, 55}), koreanReading("ㅜㅅ401", {0, 14, 30, 40, 50}), std::nullopt},
        {modelReading("API", {35, 45, 55}), koreanReading("결제401", {0, 14, 30, 40, 50}, 0.4f), std::nullopt},
        // A syllable over characters the model read surely is the Korean model's reading of them; over
        // characters it doubted, the model read the line's Hangul as something else.
        {modelReading("Wi-Fi", {25, 35, 45, 55, 65}), koreanReading("1가및", {22, 52, 80}), "Wi-Fi및"},
        {modelReading("LI", {25, 35}, 0.5f), koreanReading("가나다", {0, 20, 40}), std::nullopt},
        // A syllable over a sign as wide as a letter is the Korean model's reading of it ("Alt+Tab" as
        // "씨나736").
        {modelReading("Alt+Tab", {5, 12, 18, 25, 32, 39, 46}), koreanReading("씨나736 키", {0, 19, 33, 38, 44, 60}),
         "Alt+Tab키"},
        // A syllable over a mark alone is not its reading: the model placed the full stop of a file
        // name over the end of the syllable before it.
        {modelReading(".txt", {40, 50, 60, 70}), koreanReading("회의록.6", {0, 14, 30, 44, 54}), "회의록.txt"},
        // The Korean reading's digits beside the model's last character are the model's.
        {modelReading("16", {25, 35}), koreanReading("16일", {20, 34, 46}), "16일"},
        // The model's full-width marks after syllables, as in Chinese text, are half-width in Korean.
        {modelReading("14？", {5, 15, 108}),
         koreanReading("14개를삭제할까요?", {0, 10, 20, 32, 44, 56, 68, 80, 92, 104}), "14개를삭제할까요?"},
        // A full-width mark the model read inside the box of a syllable before it is the mark, not its
        // reading of the syllable, and it stays after the syllable, where the Korean reading has it,
        // on either side of the syllable's middle.
        {modelReading("？+1", {58, 70, 80}), koreanReading("필요?+1", {30, 50, 66, 66, 76}, 0.93f), "필요?+1"},
        {modelReading("？+1", {54, 70, 80}), koreanReading("필요?+1", {30, 50, 66, 66, 76}, 0.93f), "필요?+1"},
        // A digit the model read alone where a syllable put in stands is its reading of the syllable
        // ("7" for "개").
        {modelReading("7737(42)", {5, 15, 55, 65, 95, 105, 115, 125}),
         koreanReading("7개중3개됨(42)", {0, 10, 30, 50, 60, 80, 92, 102, 112, 122}), "7개중3개됨(42)"},
        // ... and a little before the syllable's box, where the model placed it ("0" for "에" of "07:45에").
        {modelReading("4507", {5, 15, 25, 47}), koreanReading("45에7", {0, 10, 27, 42}), "45에7"},
        // A bar is the upright of a syllable ("이" of "게이트").
        {modelReading("12|", {5, 15, 58}), koreanReading("12게이", {0, 10, 30, 47}), "12게이"},
        // Two characters over one syllable are its reading too ("0|" for "이"), in a box stretched on over
        // the next syllable as well.
        {modelReading("12340|", {5, 15, 25, 35, 68, 73}), koreanReading("1234사이", {0, 10, 20, 30, 50, 66}),
         "1234사이"},
        {modelReading("123450|0", {5, 15, 25, 35, 45, 80, 87, 100}),
         withBoxWidth(koreanReading("12345사이에", {0, 10, 20, 30, 40, 60, 76, 96}), 6, 32), "12345사이에"},
        // But one the Korean model read there too is the glyph before the syllable.
        {modelReading("900", {5, 15, 26}), koreanReading("900원", {0, 10, 19, 28}), "900원"},
        // A label the model read as one digit: a sure Korean reading's syllables go in, the one over the
        // digit for it ("2" for "리").
        {oneWideCharacter("2", 26, 57, 52), koreanReading("배터리", {0, 24, 48}, 0.97f), "배터리"},
        // The box of "예" stretched on past the middle of "산" after it: the syllables keep their order.
        {modelReading("12.", {5, 15, 90}), withBoxWidth(koreanReading("12예산.", {0, 10, 22, 40, 85}), 2, 58),
         "12예산."},
        // A Korean reading that shares too little with the model's is not aligned with it.
        {modelReading("1213", {5, 15, 45, 55}), koreanReading("가나다라마", {0, 12, 24, 36, 48}), std::nullopt},
        // Nothing between the characters read: nothing to fill in.
        {modelReading("1213", {5, 15, 25, 35}), koreanReading("1213", {0, 10, 20, 30}), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<LineReading> filled = withUnreadHangulFilledIn(c.model, ink, c.korean, blank);
        ASSERT_EQ(filled.has_value(), c.expected.has_value()) << c.model.text;
        if (!filled)
            continue;
        EXPECT_EQ(filled->text, *c.expected);
        EXPECT_FLOAT_EQ(filled->confidence, c.korean.confidence); // no surer than the Korean reading
        EXPECT_EQ(filled->characters.size(), unicodeScalars(*c.expected).size());
    }
}

// The model reads the Latin words of a line whose syllables it left unread as a line of Latin text,
// whose spaces are wider: beside the syllables put in, they are measured again against the Latin ink's
// height.
TEST(UnreadHangul, MeasuresTheModelsLatinSpacesAgainBesideTheSyllables) {
    // "중, 61%" in ink on white: a syllable 20 rows high, a comma, then digits and a sign 16 rows high.
    PixelImage line = PixelImage::blank(60, 30, PixelImage::Format::grey8);
    std::fill(line.bytes.begin(), line.bytes.end(), std::uint8_t{255});
    auto ink = [&](int left, int right, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                line.row(y)[x] = 0;
    };
    ink(1, 12, 5, 25);   // 중
    ink(14, 16, 21, 25); // ,
    ink(24, 30, 9, 25);  // 6
    ink(32, 38, 9, 25);  // 1
    ink(40, 46, 9, 25);  // %
    const std::optional<LineReading> filled = withUnreadHangulFilledIn(
        modelReading(",61%", {15, 27, 35, 43}), Rect{0, 5, 60, 20}, koreanReading("중,61%", {0, 13, 23, 31, 39}), line);
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(filled->text, "중, 61%");
}

} // namespace
} // namespace norvale
