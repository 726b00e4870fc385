// The model's sure Latin runs put into another model's reading of a CJK line where that reads other
// Latin over them.
#include "platform/textrecognition/LatinInCjkLines.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norvale {
namespace {

// The area of the line's ink, passed with every case. It has the top and height of the boxes built
// below and is wide enough for the longest line, which ends at column 186.
const Rect ink{0, 2, 200, 16};

// A reading of `text` with one character every 10 pixels from x = 0, the first `skip` cells left
// empty; spaces take a cell without a box.
LineReading japaneseReading(const std::string& text, int skip = 0) {
    LineReading reading{"", 0.8f, {}};
    double x = 10.0 * skip;
    for (char32_t c : unicodeScalars(text)) {
        const std::size_t begin = reading.text.size();
        appendUTF8(reading.text, c);
        // A space adds its byte to the text and moves x on by a cell but gets no box, so the
        // characters after it keep their columns. Boxes are 8 wide in cells of 10, which leaves a
        // gap of 2 between neighbours and a wider one at a space.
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
        // Each character carries its own text, left and right columns, sureness and middle. Unlike
        // the other reading, a space gets an entry too, so the model's word breaks have columns.
        line.characters.push_back({character, x, x + 10, sure, x + 5});
        x += 10;
    }
    return line;
}

TEST(LatinInCjkLines, PutsInTheModelsSureLatinWhereTheJapaneseReadingHasOtherLatin) {
    struct Case {
        const char* what;
        std::string japanese, model;
        float sure;
        std::string expected;
    };
    // Both readings use the same grid of cells, so columns show what lies over what. In "会議メモbt"
    // the "bt" starts at column 40, as ".txt" does in the model's reading, so the run replaces it
    // though it is two cells longer. In "会議.txtxt" the run starts at column 20, over メモ, and is
    // refused, since kana are not misread Latin. A sureness of 0.6 is too low where 0.97 will do,
    // and one letter over another is too little to go by.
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
        // A run put in must bring a box for each of its characters and none for its spaces:
        // "設定json 3 KB" has 11 characters, two of them spaces, and so 9 boxes. Counting bytes
        // equal to ' ' is enough, as that byte is never part of a longer UTF-8 sequence.
        EXPECT_EQ(read.characters.size(),
                  unicodeScalars(c.expected).size() -
                      static_cast<std::size_t>(std::count(c.expected.begin(), c.expected.end(), ' ')))
            << c.what;
    }
}

// A character placed between two columns; " " is a word break without a box. The model's characters
// are read as surely as `sure`, centred between their columns less `lead` (the model places them before
// their glyph's middle).
struct Glyph {
    const char* text;
    double left, right;
    // Only placedModelReading uses this; the other reading has one confidence for the whole line.
    float sure = 0.97f;
};

LineReading placedReading(const std::vector<Glyph>& glyphs) {
    LineReading reading{"", 0.8f, {}};
    for (const Glyph& glyph : glyphs) {
        const std::size_t begin = reading.text.size();
        reading.text += glyph.text;
        // The comparison needs a std::string, as two char pointers would be compared by address. A
        // break's columns are not used here, which is why the tables write them as 0, 0; the break
        // is known only from its place in the text.
        if (std::string(glyph.text) != " ")
            reading.characters.push_back(
                {begin, reading.text.size(), Rect{glyph.left, 2, glyph.right - glyph.left, 16}});
    }
    return reading;
}

RecognizedTextLine placedModelReading(const std::vector<Glyph>& glyphs, double lead = 0) {
    RecognizedTextLine line;
    for (const Glyph& glyph : glyphs) {
        line.text += glyph.text;
        // The lead moves both columns and the middle together, so widths and gaps stay the same.
        // With a lead of 10, a glyph drawn from 20 to 30 is reported from 10 to 20 with its middle
        // at 15. Spaces are moved too.
        line.characters.push_back(
            {glyph.text, glyph.left - lead, glyph.right - lead, glyph.sure, (glyph.left + glyph.right) / 2 - lead});
    }
    return line;
}

// A line as the other model and the line model read it, and the reading with the model's Latin put in.
struct PlacedCase {
    const char* what;
    // Both lists describe the same drawn line in the same columns, but may split it into different
    // numbers of characters.
    std::vector<Glyph> other, model;
    std::string expected;
};

// What a run replaces is settled by the glyphs it covers, not by the number of characters.
// Syllables, kana and Han characters beside the run must survive, even where a neighbour's box
// reaches over them. Among Latin characters and signs the model usually wins, but its doubtful
// marks need support: a comma at 0.7 is taken between two digits, a wave dash at 0.78 is taken
// beside digits, and one at 0.5 is not.
TEST(LatinInCjkLines, PutsInTheModelsRunForTheCharactersOverTheSameGlyphs) {
    // In the first case the other model's F reaches from 20 to 44, over と, which starts at 36. The
    // model's F ends at 30, so "PDF" replaces three characters and と stays; the model's 出 is not
    // Latin and is ignored. In "電池20%に" the model's one % stands for both the 9 and the % of the
    // other reading. Where the model reads L and H over 内's Korean counterpart 내, the syllable
    // stays, but in "최" free lines such as 最低度 a sure 6 in the empty columns 30 to 42 is added.
    const std::vector<PlacedCase> cases = {
        {"a last letter whose box reaches over the next character",
         {{"P", 0, 8}, {"D", 10, 18}, {"F", 20, 44}, {"と", 36, 48}, {"し", 50, 60}},
         {{"P", 0, 10}, {"D", 10, 20}, {"F", 20, 30}, {"出", 40, 70}},
         "PDFとし"},
        {"a sign the other model read over the first letter",
         {{"『", 3, 9}, {"1", 11, 18}, {"1", 20, 27}, {" ", 0, 0}, {"키", 33, 45}, {"를", 47, 57}},
         {{"F", 0, 9}, {"1", 9, 18}, {"1", 18, 28}, {"胡", 33, 57, 0.49f}},
         "F11 키를"},
        {"one glyph read as two characters",
         {{"電", 0, 14}, {"池", 16, 30}, {"2", 32, 39}, {"0", 40, 47}, {"9", 47, 53}, {"%", 54, 62}, {"に", 64, 76}},
         {{"電", 0, 14}, {"池", 16, 30}, {"2", 31, 39}, {"0", 39, 47}, {"%", 47, 55}, {"省", 62, 78}},
         "電池20%に"},
        {"a Han character inside the run's columns",
         {{"2", 0, 8},
          {"0", 9, 17},
          {"2", 18, 26},
          {"6", 27, 90},
          {"年", 35, 50},
          {"1", 52, 58},
          {"2", 59, 66},
          {"月", 68, 80}},
         {{"2", 0, 8},
          {"0", 9, 17},
          {"2", 18, 26},
          {"6", 27, 35},
          {"年", 35, 50},
          {"1", 52, 58},
          {"2", 59, 66},
          {"月", 68, 80}},
         "2026年12月"},
        {"a word break the model left out",
         {{"1", 0, 6},
          {"0", 7, 13},
          {",", 14, 16},
          {" ", 0, 0},
          {"8", 24, 30},
          {"-", 31, 35},
          {"2", 36, 42},
          {"호", 44, 56}},
         {{"1", 0, 6}, {"0", 7, 13}, {",", 14, 16}, {"B", 24, 30}, {"-", 31, 35}, {"2", 36, 42}},
         "10, B-2호"},
        {"a doubtful character beside the run",
         {{"가", 0, 12},
          {" ", 0, 0},
          {"2", 16, 23},
          {"0", 24, 31},
          {"9", 32, 38},
          {"6", 34, 40},
          {" ", 0, 0},
          {"이", 52, 64}},
         {{"2", 0, 14, 0.32f}, {"2", 16, 23}, {"0", 24, 31}, {"%", 32, 39}, {" ", 0, 0}, {"0", 52, 64, 0.86f}},
         "가 20% 이"},
        {"capitals the Korean model read as a sign and a syllable",
         {{"1", 0, 6},
          {"2", 7, 13},
          {" ", 0, 0},
          {"『", 20, 28},
          {"매", 30, 50},
          {"로", 50, 62},
          {" ", 0, 0},
          {"내", 68, 80}},
         {{"1", 0, 6},
          {"2", 7, 13},
          {" ", 13, 20},
          {"P", 20, 28},
          {"D", 30, 38},
          {"F", 40, 48},
          {" ", 48, 64},
          {"L", 68, 72},
          {"H", 74, 80, 0.76f}},
         "12 PDF로 내"},
        {"a full-width mark the other model read among the run's glyphs",
         {{"1", 0, 6},
          {"2", 7, 13},
          {" ", 0, 0},
          {"6", 20, 26},
          {"1", 27, 30},
          {"4", 31, 37},
          {"【", 38, 44},
          {"0", 45, 51},
          {"0", 52, 58},
          {" ", 0, 0},
          {"키", 66, 80}},
         {{"1", 0, 6},
          {"2", 7, 13},
          {" ", 13, 20},
          {"B", 20, 26},
          {"l", 27, 29},
          {"u", 30, 36},
          {"e", 37, 43},
          {"t", 44, 48},
          {"h", 50, 58}},
         "12 Blueth 키"},
        {"two letters the model made of a syllable",
         {{"로", 0, 12}, {"내", 14, 26}},
         {{"L", 14, 18}, {"H", 20, 26}},
         "로내"},
        {"a space the model read inside a number",
         {{"に", 0, 10}, {"9", 12, 18}, {".", 20, 24}, {"9", 26, 32}, {"9", 36, 42}, {"ド", 44, 54}},
         {{"に", 0, 10}, {"9", 12, 18}, {".", 20, 24}, {"9", 26, 30}, {" ", 30, 32}, {"9", 32, 38}, {"ド", 44, 54}},
         "に9.99ド"},
        {"a sign the model read less surely at the end of a run",
         {{"り", 0, 10}, {"1", 12, 18}, {"7", 19, 21}, {":", 22, 25}, {"1", 32, 38}, {"5", 39, 45}, {"、", 46, 56}},
         {{"り", 0, 10},
          {"1", 11, 17},
          {"7", 18, 24},
          {":", 26, 29, 0.83f},
          {"1", 31, 37},
          {"5", 38, 44},
          {"、", 46, 56}},
         "り17:15、"},
        {"a box of another script drawn over the run",
         {{"餘", 0, 40},
          {"2", 18, 24},
          {".", 25, 28},
          {"4", 29, 35},
          {" ", 0, 0},
          {"6", 40, 46},
          {"8", 47, 53},
          {"空", 56, 70}},
         {{"餘", 0, 14},
          {"2", 18, 24},
          {".", 25, 28},
          {"4", 29, 35},
          {" ", 35, 40},
          {"G", 40, 46},
          {"B", 47, 53},
          {"空", 56, 70}},
         "餘2.4 GB空"},
        {"digits the model read across a syllable",
         {{"1", 0, 6}, {"2", 7, 13}, {"월", 14, 28}, {" ", 0, 0}, {"1", 32, 38}, {"3", 39, 45}, {"일", 46, 60}},
         {{"1", 0, 6}, {"2", 7, 13}, {"1", 32, 38}, {"3", 39, 45}},
         "12월 13일"},
        {"a last character whose box the other model drew on over the syllable after it",
         {{"1", 0, 6},
          {".", 7, 10},
          {"2", 11, 17},
          {" ", 0, 0},
          {"6", 24, 30},
          {"8", 32, 52},
          {"만", 38, 50},
          {"남", 58, 70}},
         {{"1", 0, 6}, {".", 7, 10}, {"2", 11, 17}, {" ", 17, 24}, {"G", 24, 30}, {"B", 31, 37}, {"남", 58, 70}},
         "1.2 GB만남"},
        {"a full-width bracket before the run where the model read its ASCII form",
         {{"品", 0, 14}, {"（", 12, 17}, {"3", 24, 50}, {"点", 36, 50}, {"）", 52, 58}},
         {{"品", 0, 14}, {"(", 16, 22, 0.92f}, {"3", 22, 30}, {"点", 36, 50}, {")", 52, 58, 0.9f}},
         "品(3点）"},
        {"a Latin word the Korean model read as signs, digits and a syllable",
         {{"1", 0, 6},
          {"2", 7, 13},
          {"의", 14, 26},
          {"『", 30, 36},
          {"1", 38, 42},
          {"하", 44, 56},
          {"0", 58, 62},
          {"/", 64, 68},
          {"에", 70, 82},
          {"서", 84, 96}},
         {{"1", 0, 6},
          {"2", 7, 13},
          {" ", 13, 30},
          {"F", 30, 36},
          {"i", 36, 40},
          {"r", 40, 44},
          {"e", 44, 50},
          {"f", 50, 56},
          {"o", 56, 62},
          {"x", 62, 68},
          {"o", 70, 76, 0.76f},
          {"l", 76, 82, 0.64f}},
         "12의Firefox에서"},
        {"a digit at the run's end that the other model read too, its box drawn on over the syllable after it",
         {{"2", 0, 6}, {"시", 8, 20}, {" ", 0, 0}, {"1", 24, 30}, {"5", 32, 50}, {"분", 40, 52}},
         {{"2", 0, 6}, {" ", 6, 24}, {"1", 30, 36}, {"5", 38, 44}, {"是", 54, 66, 0.8f}},
         "2시 15분"},
        {"a comma the model was less sure of between two digits",
         {{"に", 0, 10}, {"2", 12, 18}, {".", 19, 21}, {"3", 22, 28}, {"9", 29, 35}, {"0", 36, 42}, {"円", 44, 56}},
         {{"に", 0, 10},
          {"2", 12, 18},
          {",", 19, 21, 0.7f},
          {"3", 22, 28},
          {"9", 29, 35},
          {"0", 36, 42},
          {"円", 44, 56}},
         "に2,390円"},
        {"a full stop between two numbers with unread syllables between them",
         {{"가", 0, 10}, {"6", 12, 18}, {"4", 20, 26}, {"로", 28, 40}, {".", 60, 62}, {"1", 80, 86}, {"0", 88, 94}},
         {{"C", 12, 18}, {"4", 20, 26}, {".", 60, 62, 0.82f}, {"1", 80, 86}, {"0", 88, 94}},
         "가C4로.10"},
        {"a digit the model read over the syllable after the run, where the other model's box reaches too",
         {{"1", 0, 6}, {"8", 7, 13}, {":", 14, 16}, {"2", 18, 24}, {"0", 26, 48}, {"에", 40, 52}},
         {{"1", 0, 6}, {"8", 7, 13}, {":", 14, 16}, {"2", 18, 24}, {"0", 26, 32}, {"0", 38, 46}, {"叫", 52, 64, 0.5f}},
         "18:20에"},
        {"a digit the model read over the syllable after the run",
         {{"4", 0, 6}, {".", 7, 9}, {"2", 10, 16}, {".", 17, 19}, {"1", 20, 26}, {"에", 30, 42}, {"서", 44, 56}},
         {{"4", 0, 6}, {".", 7, 9}, {"2", 10, 16}, {".", 17, 19}, {"1", 20, 26}, {"0", 29, 37}, {"叫", 44, 56}},
         "4.2.1에서"},
        {"a full-width comma the model read beside the run, which the other read in ASCII inside its columns",
         {{"為", 0, 14}, {"C", 27, 28}, {"4", 27, 28}, {",", 27, 30}, {"步", 40, 54}},
         {{"為", 0, 14}, {"C", 16, 22}, {"4", 23, 29}, {"，", 30, 36}, {"步", 40, 54}},
         "為C4,步"},
        {"a digit the model read a little before the box of the syllable after the run",
         {{"1", 0, 14}, {"개", 12, 24}, {"2", 28, 34}, {"3", 36, 42}},
         {{"1", 0, 6}, {"7", 8, 13}, {" ", 13, 28}, {"2", 28, 34}, {"3", 36, 42}},
         "1개23"},
        {"the last digit of a number there, which the other reading holds too",
         {{"9", 0, 6}, {"0", 7, 13}, {"원", 12, 24}, {"2", 28, 34}, {"3", 36, 42}},
         {{"9", 0, 6}, {"0", 8, 13}, {" ", 13, 28}, {"2", 28, 34}, {"3", 36, 42}},
         "90원23"},
        {"a lone capital read as a bracket whose box the other model put over the mark before it",
         {{"：", 0, 14}, {"（", 2, 6}, {"槽", 30, 44}, {"僅", 46, 60}},
         {{"：", 0, 14}, {"C", 16, 26}, {"槽", 30, 44}, {"僅", 46, 60}},
         "：C槽僅"},
        {"a digit the other reading left out between two characters",
         {{"最", 0, 14}, {"低", 16, 30}, {"度", 42, 56}},
         {{"最", 0, 14}, {"低", 16, 30}, {"6", 32, 40}, {"度", 42, 56}},
         "最低6度"},
        {"a CJK bracket read as an ASCII one at the line's start",
         {{"[", 0, 8}, {"海", 16, 30}, {"港", 32, 46}, {"」", 48, 56}},
         {{"「", 0, 14}, {"海", 16, 30}, {"港", 32, 46}, {"」", 48, 56}},
         "「海港」"},
        {"a lone letter over a kana character",
         {{"に", 0, 12}, {"て", 14, 26}, {"ド", 28, 40}},
         {{"に", 0, 12}, {"C", 14, 26}, {"ド", 28, 40}},
         "にてド"},
        {"a percent sign read as two digits, the second past the run",
         {{"的", 0, 14}, {"6", 16, 23}, {"2", 24, 31}, {"9", 32, 40}, {"6", 41, 50}, {"。", 52, 60}},
         {{"的", 0, 14}, {"6", 16, 23}, {"2", 24, 31}, {"%", 31, 44}, {"。", 52, 60}},
         "的62%。"},
        {"a percent sign read as two digits, the second just past the run",
         {{"が", 0, 12}, {"2", 14, 22}, {".", 23, 26}, {"5", 27, 35}, {"0", 36, 42}, {"6", 46, 60}, {"に", 62, 74}},
         {{"が", 0, 12}, {"2", 14, 22}, {".", 23, 26}, {"5", 27, 35}, {"%", 35, 45}, {"に", 62, 74}},
         "が2.5%に"},
        {"the last characters' boxes collapsed at the line's end",
         {{"的", 0, 14}, {"6", 60, 61}, {"2", 60, 61}, {"9", 60, 61}, {"6", 60, 61}, {"。", 60, 61}},
         {{"的", 0, 14}, {"6", 16, 24}, {"2", 24, 32}, {"%", 32, 46}, {"。", 50, 60}},
         "的62%。"},
        {"a range's wave dash read as a kana",
         {{"9", 0, 8}, {":", 9, 12}, {"0", 13, 21}, {"0", 22, 30}, {"て", 32, 44}, {"1", 46, 54}, {"7", 55, 63}},
         {{"9", 0, 8}, {":", 9, 12}, {"0", 13, 21}, {"0", 22, 30}, {"～", 31, 45, 0.78f}, {"1", 46, 54}, {"7", 55, 63}},
         "9:00～17"},
        {"a range's wave dash left out",
         {{"1", 0, 8}, {"5", 22, 30}, {"つ", 32, 44}},
         {{"1", 0, 8}, {"～", 8, 22, 0.78f}, {"5", 22, 30}, {"つ", 32, 44}},
         "1～5つ"},
        {"a wave dash the model doubts",
         {{"1", 0, 8}, {"て", 9, 21}, {"5", 22, 30}, {"つ", 32, 44}},
         {{"1", 0, 8}, {"～", 8, 22, 0.5f}, {"5", 22, 30}, {"つ", 32, 44}},
         "1て5つ"},
    };
    // The model places its characters where it read them, which may lead their glyphs' middles.
    for (const PlacedCase& c : cases)
        for (double lead : {0.0, 10.0}) {
            // Each case must give the same text with and without the lead, so raw columns cannot
            // be compared directly. In "電池20%に" the model's % stands at 47 to 55; with a lead of
            // 10 it is reported at 37 to 45, over the other reading's 2 and 0. Characters that
            // start at column 0 then get negative columns, which must do no harm either.
            const LineReading read = withTheModelsLatin(placedReading(c.other), placedModelReading(c.model, lead), ink);
            // Only the text is compared here; the message names the lead because the same case
            // runs twice.
            EXPECT_EQ(read.text, c.expected) << c.what << ", the model's characters " << lead << " columns early";
        }
}

// The word breaks of the Korean model's reading of Latin words it misread.
TEST(LatinInCjkLines, PlacesOrDropsTheWordBreaksOfMisreadLatinWords) {
    // The breaks follow columns, not character counts. In the first case both readings have ten
    // characters between the outer breaks, but the other splits them five and five and the model
    // six and four. Counting five along would give "Wi-Fi :Home"; the gap between columns 87 and
    // 99 puts the break after the colon. In the second the other model breaks between 72 and 78,
    // where the model reads "support" without a space, so that break goes. The lone letters ㅁ and
    // ㅇ are replaced with the run, while the whole syllables 면 and 또 stay with their breaks.
    const std::vector<PlacedCase> cases = {
        {"a word break among as many characters misread",
         {{"트", 0, 21},
          {" ", 0, 0},
          {"\\", 30, 42},
          {"1", 45, 51},
          {"+", 54, 63},
          {"1", 66, 75},
          {":", 81, 87},
          {" ", 0, 0},
          {"1", 99, 111},
          {"0", 114, 126},
          {"1", 129, 138},
          {"7", 138, 144},
          {"6", 145, 156},
          {" ", 0, 0},
          {"비", 165, 186}},
         {{"三", 0, 21, 0.5f},
          {" ", 21, 30},
          {"W", 30, 45},
          {"i", 45, 54},
          {"-", 54, 63},
          {"F", 63, 75},
          {"i", 75, 81},
          {":", 81, 90},
          {" ", 90, 99},
          {"H", 99, 114},
          {"o", 114, 126},
          {"m", 126, 144},
          {"e", 144, 156},
          {" ", 156, 165},
          {"出", 165, 186, 0.5f}},
         "트 Wi-Fi: Home 비"},
        {"a word break beside lone Hangul letters",
         {{"면", 0, 21},
          {" ", 0, 0},
          {"6", 30, 42},
          {"4", 45, 57},
          {"ㅁ", 60, 72},
          {" ", 0, 0},
          {"ㅇ", 78, 90},
          {"0", 93, 105},
          {"1", 108, 120},
          {" ", 0, 0},
          {"또", 132, 153}},
         {{"丘", 0, 21, 0.4f},
          {" ", 21, 30},
          {"s", 30, 42},
          {"u", 45, 57},
          {"p", 60, 72},
          {"p", 75, 87},
          {"o", 90, 102},
          {"r", 105, 112},
          {"t", 114, 120},
          {" ", 120, 132},
          {"正", 132, 153, 0.4f}},
         "면 support 또"},
    };
    // The model's characters stand at their drawn columns here, as no lead is passed.
    for (const PlacedCase& c : cases)
        EXPECT_EQ(withTheModelsLatin(placedReading(c.other), placedModelReading(c.model), ink).text, c.expected)
            << c.what;
}

} // namespace
} // namespace norvale
