// Keyword replacement rules: line splitting, separator priority and replacement semantics.
#include "backend/prompting/KeywordReplacementRules.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// One row of the replacement table. The rules are one string that may hold several lines, so line
// splitting is tested together with the replacement itself.
struct ReplacementCase {
    const char* name;
    std::string text;
    std::string rules;
    std::string expected;
};

// A separator is chosen by kind before position: "x = y -> z" splits at the arrow and looks for "x
// = y". Rules run one after another on the text so far, so cat becomes dog and then bird, while
// the reversed order stops at dog. In "aaa" the rule for "aa" uses up the first two letters and
// leaves "ba".
TEST(KeywordReplacementRulesTest, AppliesRulesInLineOrder) {
    // In the line break row the literal is cut after \x85 and \xA8, because the e or f that
    // follows would be read as another hexadecimal digit. The accent rows require composed and
    // decomposed spellings to match each other, while a bare "e" must not match inside e plus a
    // combining accent.
    const ReplacementCase cases[] = {
        ReplacementCase{"case sensitive", "AI and ai", "AI => 人工智能", "人工智能 and ai"},
        ReplacementCase{"arrow wins over a later equals", "a", "a => b = c", "b = c"},
        ReplacementCase{"dash arrow wins over an earlier equals", "x = y", "x = y -> z", "z"},
        ReplacementCase{"empty target deletes", "foo bar foo", "foo =", " bar "},
        ReplacementCase{"empty source and no separator are skipped", "abc", "=> x\nabc\n-> y", "abc"},
        ReplacementCase{"full-width equals", "甲乙", "甲＝乙", "乙乙"},
        ReplacementCase{"full-width equals before plain equals", "k", "k＝a=b", "a=b"},
        ReplacementCase{"rules chain in line order", "cat", "cat => dog\ndog => bird", "bird"},
        ReplacementCase{"reversed order does not chain", "cat", "dog => bird\ncat => dog", "dog"},
        ReplacementCase{"no word boundaries", "category", "cat => dog", "dogegory"},
        ReplacementCase{"non-overlapping from the start", "aaa", "aa => b", "ba"},
        ReplacementCase{"CR LF, blank lines and spaces", "one two", "  one => 1  \r\n\r\n\ttwo => 2\r\n", "1 2"},
        ReplacementCase{"every line break kind", "abcdef",
                        "a=1\rb=2\vc=3\fd=4\xC2\x85"
                        "e=5\xE2\x80\xA8"
                        "f=6",
                        "123456"},
        ReplacementCase{"paragraph separator", "xy", "x=1\xE2\x80\xA9y=2", "12"},
        ReplacementCase{"empty rules leave the text", "text", "", "text"},
        ReplacementCase{"canonically equivalent source matches", "Caf\xC3\xA9", "Cafe\xCC\x81 => 咖啡馆", "咖啡馆"},
        ReplacementCase{"decomposed text matches a composed source", "cafe\xCC\x81!", "caf\xC3\xA9 => X", "X!"},
        ReplacementCase{"a base letter does not match inside a combined character", "e\xCC\x81", "e => x", "e\xCC\x81"},
        ReplacementCase{"replacement may empty the text", "abc", "abc =>", ""}};
    for (const ReplacementCase& example : cases)
        EXPECT_EQ(applyKeywordReplacements(example.text, example.rules), example.expected) << example.name;
}

TEST(KeywordReplacementRulesTest, ParsesSourceAndTargetOfEachLine) {
    // Five lines give three rules, as the blank line and the one without a separator are skipped.
    // "Token ->" is kept with an empty target, which means deletion. "a=b=c" splits at its first
    // equals sign.
    auto rules = parseKeywordReplacementRules("API => 接口\nToken ->\na=b=c\n  \nnothing here");
    // ASSERT ends the test on a wrong count, before the lines below index into the vector.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].source, "API");
    EXPECT_EQ(rules[0].target, "接口");
    EXPECT_EQ(rules[1].source, "Token");
    EXPECT_EQ(rules[1].target, "");
    EXPECT_EQ(rules[2].source, "a");
    EXPECT_EQ(rules[2].target, "b=c");
}

} // namespace
} // namespace norvale
