// Reading order: rows top to bottom, left to right within a row, by a stable hand-written sort.
#include "imagecore/ReadingOrder.h"
#include "imagecore/PrecedenceSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace norvale {
namespace {

OCRLine lineAt(std::string text, double x, double midY, double height = 0.02) {
    OCRLine line;
    line.text = std::move(text);
    line.boundingBox = {x, midY - height / 2, 0.1, height};
    return line;
}

std::vector<std::string> textsOf(const std::vector<OCRLine>& lines) {
    std::vector<std::string> texts;
    for (const OCRLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

TEST(ReadingOrder, CentresExactlyTheToleranceApartShareARow) {
    std::vector<OCRLine> lines{lineAt("right, higher", 0.5, 0.518), lineAt("left, lower", 0.1, 0.5)};
    sortInReadingOrder(lines);
    EXPECT_EQ(textsOf(lines), (std::vector<std::string>{"left, lower", "right, higher"}));

    lines = {lineAt("left, lower", 0.1, 0.5), lineAt("right, higher", 0.5, 0.5181)};
    sortInReadingOrder(lines);
    EXPECT_EQ(textsOf(lines), (std::vector<std::string>{"right, higher", "left, lower"}));
}

TEST(ReadingOrder, EqualLeftEdgesOnOneRowKeepTheirInputOrder) {
    std::vector<OCRLine> lines{lineAt("first", 0.2, 0.5), lineAt("second", 0.2, 0.51), lineAt("third", 0.2, 0.495)};
    sortInReadingOrder(lines);
    EXPECT_EQ(textsOf(lines), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(ReadingOrder, EmptyAndSingleListsAreLeftAlone) {
    std::vector<OCRLine> none;
    sortInReadingOrder(none);
    EXPECT_TRUE(none.empty());
    std::vector<OCRLine> one{lineAt("only", 0.3, 0.3)};
    sortInReadingOrder(one);
    EXPECT_EQ(textsOf(one), std::vector<std::string>{"only"});
}

TEST(ReadingOrder, ParagraphsSortByTheirBoxes) {
    std::vector<TextParagraph> paragraphs(2);
    paragraphs[0].text = "lower";
    paragraphs[0].boundingBox = {0.1, 0.1, 0.5, 0.1};
    paragraphs[1].text = "upper";
    paragraphs[1].boundingBox = {0.4, 0.7, 0.5, 0.1};
    sortInReadingOrder(paragraphs);
    EXPECT_EQ(paragraphs[0].text, "upper");
}

// Where the comparison happens to be a strict weak order (rows well apart, equal centres within a
// row), both sort paths must agree with the standard stable sort, at every length around the switch.
TEST(ReadingOrder, AgreesWithAStableSortWhenRowsAreWellApart) {
    std::mt19937 random(7);
    for (std::size_t count : {2u, 17u, 63u, 64u, 65u, 200u, 1000u}) {
        std::vector<OCRLine> lines;
        for (std::size_t i = 0; i < count; ++i) {
            double row = static_cast<double>(random() % 20) * 0.05;
            double x = static_cast<double>(random() % 6) * 0.1;
            lines.push_back(lineAt(std::to_string(i), x, row));
        }
        std::vector<OCRLine> expected = lines;
        std::stable_sort(expected.begin(), expected.end(), [](const OCRLine& a, const OCRLine& b) {
            return precedesInReadingOrder(a.boundingBox, b.boundingBox);
        });
        sortInReadingOrder(lines);
        EXPECT_EQ(textsOf(lines), textsOf(expected)) << count << " lines";
    }
}

// Centres stepping down by less than the tolerance make the comparison circular; the sort must still
// end and return every line once, for short and long lists and for already sorted or reversed input.
TEST(ReadingOrder, StaircasesThatCompareInACircleStillSortToAPermutation) {
    for (std::size_t count : {3u, 50u, 64u, 130u, 2049u}) {
        for (bool reversed : {false, true}) {
            std::vector<OCRLine> lines;
            for (std::size_t i = 0; i < count; ++i) {
                double step = static_cast<double>(reversed ? count - i : i);
                lines.push_back(lineAt(std::to_string(i), 0.9 - step * 0.0003, 0.9 - step * 0.01));
            }
            sortInReadingOrder(lines);
            std::vector<std::string> texts = textsOf(lines);
            std::sort(texts.begin(), texts.end());
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < count; ++i)
                expected.push_back(std::to_string(i));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(texts, expected);
        }
    }
}

TEST(PrecedenceSort, LongListsStayStableForEqualKeys) {
    std::vector<std::pair<int, int>> items;
    for (int i = 0; i < 500; ++i)
        items.emplace_back((i * 37) % 5, i);
    stableSortByPrecedence(items, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].first, items[i].first);
        if (items[i - 1].first == items[i].first) {
            EXPECT_LT(items[i - 1].second, items[i].second);
        }
    }
}

} // namespace
} // namespace norvale
