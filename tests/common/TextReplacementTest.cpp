// Replacing occurrences by user-perceived characters, with and without case.
#include "common/text/TextReplacement.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Runs replacingEquivalentOccurrences over a table of texts and compares each result with the
// expected one.
struct ReplacementCase {
    const char* text;
    const char* target;
    const char* replacement;
    CaseMatching matching;
    const char* expected;
};

TEST(TextReplacementTest, ReplacesWholeEquivalentCharacters) {
    // In "aaa" the search goes on after the match, so "aa" becomes "b" and the last "a" stays.
    // U+00E9 equals e with U+0301, but a bare e does not match inside that pair, since only whole
    // characters count. An empty target changes nothing; an empty replacement deletes.
    const ReplacementCase cases[] = {
        {"aaa", "aa", "b", CaseMatching::exact, "ba"},
        {"Apple apple", "apple", "苹果", CaseMatching::exact, "Apple 苹果"},
        {"Apple APPLE", "apple", "苹果", CaseMatching::ignoringCase, "苹果 苹果"},
        {"caf\u00E9", "cafe\u0301", "x", CaseMatching::exact, "x"},
        {"CAF\u00C9", "caf\u00E9", "x", CaseMatching::ignoringCase, "x"},
        {"e\u0301", "e", "x", CaseMatching::exact, "e\u0301"},
        {"abc", "", "x", CaseMatching::exact, "abc"},
        {"a", "abc", "x", CaseMatching::exact, "a"},
        {"删除删除", "删除", "", CaseMatching::exact, ""},
    };
    for (const ReplacementCase& example : cases)
        EXPECT_EQ(replacingEquivalentOccurrences(example.text, example.target, example.replacement, example.matching),
                  example.expected)
            << example.text << " / " << example.target;
}

} // namespace
} // namespace norvale
