// Paragraphs from recorded line lists (JSON files of recognised lines), the line filter's boundary
// cases, and one drawn image end to end.
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"
#include "tests/support/images/RenderedText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace norvale {
namespace {

namespace PE = ParagraphExtractor;

// A recorded line list: [{"text", "box": [x, y, width, height], "confidence"}...] in the unit square.
std::vector<OCRLine> recordedLines(const std::string& name) {
    std::ifstream file(std::string(NORVALE_SOURCE_DIR) + "/tests/imagecore/lines/" + name);
    // A file that can't be opened reads as empty input, on which parse throws; the test then fails
    // instead of running on an empty list.
    nlohmann::json lines = nlohmann::json::parse(file);
    std::vector<OCRLine> result;
    for (const auto& entry : lines) {
        OCRLine line;
        // The entry is const, so its operator[] can't add a missing key; each recorded entry must
        // hold all three.
        line.text = entry["text"];
        const auto& box = entry["box"];
        line.boundingBox = {box[0], box[1], box[2], box[3]};
        line.confidence = entry["confidence"];
        // The recording has no geometry, so a level line through the middle of the box stands in:
        // box [0.1, 0.8, 0.5, 0.02] gives (0.1, 0.81) to (0.6, 0.81), height 0.02. Glyph boxes
        // stay empty.
        line.geometry = LineGeometry{{line.boundingBox.minX(), line.boundingBox.midY()},
                                     {line.boundingBox.maxX(), line.boundingBox.midY()},
                                     line.boundingBox.height};
        result.push_back(line);
    }
    return result;
}

// Filled once before the tests run and const afterwards, so tests can share it. Line boxes are in
// the unit square, so 64 × 64 pixels serve for lines recorded from an image of another size.
const PixelImage whitePage = [] {
    PixelImage image = PixelImage::blank(64, 64, PixelImage::Format::grey8);
    std::fill(image.bytes.begin(), image.bytes.end(), 255);
    return image;
}();

// Keeps the order of the paragraphs, so one comparison checks their number, order and text
// together.
std::vector<std::string> textsOf(const std::vector<TextParagraph>& paragraphs) {
    std::vector<std::string> texts;
    for (const TextParagraph& paragraph : paragraphs)
        texts.push_back(paragraph.text);
    return texts;
}

TEST(ParagraphGrouping, BlockEndingInAFullStopIsSeparatedFromTheNextAfterAGap) {
    std::vector<TextParagraph> paragraphs = PE::paragraphs(recordedLines("two-blocks.json"), whitePage, 80);
    // Fatal, since the checks below index both paragraphs. The expected vector sits in parentheses
    // because the preprocessor would otherwise split the macro's arguments at the comma inside the
    // braces.
    ASSERT_EQ(textsOf(paragraphs),
              (std::vector<std::string>{"The harbour opens at dawn and the first boats leave before the fog lifts.",
                                        "Tickets are sold on board and at the kiosk by the pier"}));
    EXPECT_EQ(paragraphs[0].lineCount, 3);
    EXPECT_EQ(paragraphs[0].kind, ParagraphKind::paragraph);
    EXPECT_FLOAT_EQ(paragraphs[1].confidence, 0.75f);
    EXPECT_EQ(paragraphs[0].lineRects.size(), 3u);
    // The per-line lists keep the lines as they were before joining, in reading order, so index 2
    // is the last line of the block.
    EXPECT_EQ(paragraphs[0].originalLineTexts[2], "before the fog lifts.");
    EXPECT_EQ(paragraphs[0].lineStyles.size(), 3u);
    EXPECT_EQ(paragraphs[0].lineGeometry.size(), 3u);
    // The union of the lines grown by 0.006.
    EXPECT_NEAR(paragraphs[0].boundingBox.minX(), 0.094, 1e-9);
    // The top edge of the union is 0.915, which gives 0.921; on the left, 0.1 − 0.006 gives 0.094.
    EXPECT_NEAR(paragraphs[0].boundingBox.maxY(), 0.921, 1e-9);
    EXPECT_TRUE(paragraphs[0].isLightBackgroundPage);
}

// Lines as recognised in a text editor under the overlay (740 × 400 pixels, 18-pixel line pitch): a
// one-line sentence, a blank line, then a two-line paragraph; and the same lines without the blank line.
TEST(ParagraphGrouping, BlankLineAfterAOneLineSentenceStartsANewParagraph) {
    // The 18-pixel pitch is 18 / 400 = 0.045 of the height, and a blank line doubles the step to
    // about 0.09. The second list shows that a full stop at normal pitch does not split: both the
    // wider gap and the sentence end matter.
    EXPECT_EQ(textsOf(PE::paragraphs(recordedLines("editor-blank-line.json"), whitePage, 80)),
              (std::vector<std::string>{"Open the settings to change the language.",
                                        "Then restart the program to apply it. Your files stay where they are."}));
    EXPECT_EQ(textsOf(PE::paragraphs(recordedLines("editor-no-blank-line.json"), whitePage, 80)),
              (std::vector<std::string>{"Open the settings to change the language. Then restart the program to apply "
                                        "it. Your files stay where they are."}));
}

// Lines of running text are joined with a space, but a line with a list marker is joined with a
// newline. The heading above the bullets stays in the same paragraph.
TEST(ParagraphGrouping, BulletsStayInTheirListOnSeparateLines) {
    std::vector<TextParagraph> paragraphs = PE::paragraphs(recordedLines("bullets.json"), whitePage, 80);
    EXPECT_EQ(textsOf(paragraphs), std::vector<std::string>{"Shopping list for the weekend\n• Fresh bread from the "
                                                            "bakery\n• Two litres of milk\n• Apples and pears"});
}

// The order goes row by row, left before right, not down one column and then the other. Neighbours
// in a row are not merged, nor are the rows of a column.
TEST(ParagraphGrouping, RowsOfTwoColumnsBecomeParagraphsOfTheirOwnInReadingOrder) {
    std::vector<TextParagraph> paragraphs = PE::paragraphs(recordedLines("two-columns.json"), whitePage, 80);
    EXPECT_EQ(textsOf(paragraphs),
              (std::vector<std::string>{"Left column, first row of text", "Right column, first row of text",
                                        "Left column, second row of text", "Right column, second row of text",
                                        "Left column, third row of text", "Right column, third row of text"}));
}

// The limit counts paragraphs, not lines: with 1, the whole first block survives and the second is
// left out. A limit of 0 and an empty line list both give an empty result.
TEST(ParagraphGrouping, LimitKeepsTheGroupsStartedFirst) {
    std::vector<OCRLine> lines = recordedLines("two-blocks.json");
    EXPECT_EQ(PE::paragraphs(lines, whitePage, 1).size(), 1u);
    EXPECT_EQ(PE::paragraphs(lines, whitePage, 1)[0].originalLineTexts[0], "The harbour opens at dawn");
    EXPECT_TRUE(PE::paragraphs(lines, whitePage, 0).empty());
    EXPECT_TRUE(PE::paragraphs({}, whitePage, 80).empty());
}

// A line is compact only if it is short in both words and characters; going over on either count
// makes it a paragraph. Six words in 31 characters still pass as compact.
TEST(ParagraphGrouping, ShortSingleLinesAreCompactAndLongerOnesParagraphs) {
    std::vector<TextParagraph> paragraphs = PE::paragraphs(recordedLines("kinds.json"), whitePage, 80);
    ASSERT_EQ(paragraphs.size(), 4u);
    EXPECT_EQ(paragraphs[0].kind, ParagraphKind::compact);   // 2 words
    EXPECT_EQ(paragraphs[1].kind, ParagraphKind::paragraph); // 43 characters
    EXPECT_EQ(paragraphs[2].kind, ParagraphKind::paragraph); // 7 words
    EXPECT_EQ(paragraphs[3].kind, ParagraphKind::compact);   // 6 words, 31 characters
}

// Comparing the whole list also shows that a dropped line leaves no empty paragraph behind.
TEST(ParagraphGrouping, LinksKeysNumbersAndSingleCharactersAreDropped) {
    EXPECT_EQ(textsOf(PE::paragraphs(recordedLines("filtered.json"), whitePage, 80)),
              std::vector<std::string>{"A line worth translating"});
}

// Outer spaces don't count towards the two-character minimum, and upper-case or mixed-case
// spellings of links and keys are dropped too. The last rows turn on the share of letters: 4 of 12
// non-space characters (0.33) is kept, 3 of 10 (0.30) and 2 of 9 (0.22) are dropped.
TEST(LineFilter, KeepsOrDropsLinesAtTheBoundaries) {
    struct Case {
        const char* text;
        bool kept;
    };
    // Every row names Case because the loop deduces its list type from the elements, and bare
    // braces would give it nothing to deduce from.
    for (const Case& c : {
             Case{"  a  ", false},
             Case{"ab", true},
             Case{"HTTPS://EXAMPLE.COM", false},
             Case{"see the API_KEY here", false},
             Case{"my ApiKey value", false},
             Case{"token ghp_abcdef123456 leaked", false},
             Case{"第3章", false},                          // one short word mixing letters and digits
             Case{"第三章第四节第五段落第六行第7字", true}, // the same kind of word, 15 characters
             Case{"abcd 12345678", true},
             Case{"abc 1234567", false},
             Case{"ab .......", false},
             Case{"Hello world", true},
         })
        EXPECT_EQ(PE::shouldKeepLine(c.text), c.kept) << c.text;
}

TEST(LineFilter, WordsAndMedians) {
    // Anything that is neither letter nor digit separates words, so the hyphen yields two and the
    // repeated marks yield no empty ones.
    EXPECT_EQ(PE::alphanumericWords("  Hello, wide-world!! 42 "),
              (std::vector<std::string>{"Hello", "wide", "world", "42"}));
    // Text written without spaces counts as one word whatever its length, so a rule based on word
    // count alone can't tell a short label from a long sentence here.
    EXPECT_EQ(PE::alphanumericWords("今天天气很好"), std::vector<std::string>{"今天天气很好"});
    // The input is unsorted and even in number: sorted, the middle pair is 0.03 and 0.04, whose
    // mean is 0.035.
    EXPECT_DOUBLE_EQ(PE::medianLineHeight({0.02, 0.04, 0.03, 0.05}), 0.035);
    EXPECT_DOUBLE_EQ(PE::medianLineHeight({0.03}), 0.03);
    // With no lines the median falls back to 0.025, so limits derived from it don't collapse to
    // zero.
    EXPECT_DOUBLE_EQ(PE::medianLineHeight({}), 0.025);
}

TEST(ParagraphGrouping, GapLimitFollowsThePageMedianWithinItsBounds) {
    // Left edge and width are the same for each line, so only the vertical gap and the height
    // differ between the cases.
    auto line = [](const char* text, double y, double height) {
        OCRLine result;
        result.text = text;
        result.boundingBox = {0.1, y, 0.5, height};
        return result;
    };
    // The group's bottom edge is at 0.8. A new line's y is its own bottom edge, so y = 0.8 − gap −
    // height places its top exactly one gap below the group. The text has no closing full stop,
    // which keeps the sentence-end rule out of the result.
    PE::Group group{line("First line of a block here", 0.8, 0.02)};
    // Gap limit max(0.016, 1.9 × 0.005) = 0.016.
    EXPECT_TRUE(PE::shouldJoinLine(line("Second line of a block here", 0.8 - 0.0155 - 0.02, 0.02), group, 0.005));
    // The gap of 0.017 is just over the limit. That limit follows the page median passed in, not
    // the line's own height: 1.9 × 0.02 = 0.038 would have let this line join.
    EXPECT_FALSE(PE::shouldJoinLine(line("Second line of a block here", 0.8 - 0.017 - 0.02, 0.02), group, 0.005));
    // A median of 0.05 or more caps the limit at 0.082.
    EXPECT_FALSE(PE::shouldJoinLine(line("Second line of a block here", 0.8 - 0.083 - 0.05, 0.05), group, 0.06));
    // Leading spaces are skipped before the marker is looked for, but a marker later in the line
    // doesn't count.
    EXPECT_TRUE(PE::startsWithListMarker("  12) item"));
    EXPECT_FALSE(PE::startsWithListMarker("item 12)"));
}

TEST(ParagraphExtractionOnDrawnText, TwoParagraphsComeBackInOrderWithTheirColours) {
    testing::DrawnScene scene;
    scene.width = 800;
    scene.height = 400;
    // Darkens the lower half only, so the two pairs of lines lie on different backgrounds within
    // one image.
    scene.areas = {{QRect(0, 200, 800, 200), QColor(24, 30, 70)}};
    // Lines of a pair are 40 pixels apart and the pairs 170, so spacing separates them. The first
    // line ends in a full stop yet must still join the second.
    scene.texts = {{"The morning ferry leaves at six.", 30, 40, 26},
                   {"Passengers board ten minutes early.", 30, 80, 26},
                   {"Evening lights along the river", 30, 250, 26, QColor(250, 220, 90)},
                   {"glow until the last boat returns", 30, 290, 26, QColor(250, 220, 90)}};
    // The same image goes to recognition and to grouping, because the line boxes are fractions of
    // it and the colours are read from its pixels.
    PixelImage image = pixelImageFromQImage(testing::renderScene(scene));
    std::vector<TextParagraph> paragraphs = PE::paragraphs(TextRecognizer::recognize(image), image, 80);
    // The failure message checks for an empty result first, as reading paragraphs[0] would then be
    // undefined.
    ASSERT_EQ(paragraphs.size(), 2u) << (paragraphs.empty() ? "" : paragraphs[0].text);
    EXPECT_EQ(paragraphs[0].text, "The morning ferry leaves at six. Passengers board ten minutes early.");
    EXPECT_EQ(paragraphs[1].text, "Evening lights along the river glow until the last boat returns");
    EXPECT_TRUE(paragraphs[0].isLightBackgroundPage);
    // The flag is judged around each paragraph, not over the whole image, so one picture gives
    // both answers.
    EXPECT_FALSE(paragraphs[1].isLightBackgroundPage);
    EXPECT_LT(paragraphs[0].foregroundColor.luminance(), 0.2);
    // The drawn yellow weighs in at about 0.85 and its dark background at about 0.12. The bound of
    // 0.6 leaves room for blended edge pixels but still fails if the background is taken for the
    // text colour.
    EXPECT_GT(paragraphs[1].foregroundColor.luminance(), 0.6);
    EXPECT_EQ(paragraphs[1].lineStyles.size(), 2u);
}

} // namespace
} // namespace norvale
