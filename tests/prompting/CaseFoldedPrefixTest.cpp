// The scanner's case-insensitive word comparison and word boundary, checked against the pattern
// engine they stand in for.
#include "backend/prompting/CaseFoldedPrefix.h"

#include "common/text/Regex.h"

#include <gtest/gtest.h>

#include <string>

namespace norvale {
namespace {

// Texts that start with a word in some case or folding, or almost do.
const std::string foldingTexts[] = {
    "final\"",
    "FINAL:",
    "\xef\xac\x81nal\"", // the ligature fi
    "fInAl_text",
    "fina",
    "\xc5\xbf"
    "eg>", // the long s
    "SEG ",
    "thin\xe2\x84\xaa>", // the Kelvin sign
    "\xc4\xb0tems\"",
    "\xc4\xb1tems\"", // capital I with dot, dotless i
    "items",
    "item\xcc\x81",
    "t\xef\xac\x86x", // a combining accent, the ligature st
    "br/>",
    "Br >",
    "\xff"
    "br",
    "",
    "t",
};

const std::string words[] = {"final", "seg", "think", "items", "item", "br", "t", "text"};

TEST(CaseFoldedPrefix, FindsAWordExactlyWhereACaseInsensitivePatternDoes) {
    for (const std::string& word : words) {
        const Regex pattern("^" + word, Regex::caseInsensitive);
        for (const std::string& text : foldingTexts) {
            std::optional<std::size_t> expected;
            if (auto match = pattern.firstMatch(text))
                expected = match->end;
            EXPECT_EQ(CaseFoldedPrefix(text, 0).wordEnd(word), expected) << word << " in " << text;
            // Folding only as many units as the word has gives the same answer.
            EXPECT_EQ(CaseFoldedPrefix(text, 0, word.size()).wordEnd(word), expected) << word << " in " << text;
        }
    }
}

TEST(CaseFoldedPrefix, EndsAWordWhereThePatternsWordBoundaryDoes) {
    // After the word character "t": white space, punctuation, letters, digits, marks, joiners and
    // format characters of several scripts.
    const std::string followers[] = {"",
                                     " ",
                                     ">",
                                     "/",
                                     "a",
                                     "7",
                                     "_",
                                     "-",
                                     "\xe4\xbd\xa0", // 你
                                     "\xcc\x81",     // combining acute
                                     "\xe2\x80\x8b", // zero-width space (a format character)
                                     "\xe2\x80\x8c", // zero-width non-joiner
                                     "\xd9\xa3",     // Arabic-Indic three
                                     "\xef\xbc\x9a", // full-width colon
                                     "\xe2\x80\xbf", // undertie (connector punctuation)
                                     "\xff"};
    const Regex boundary(R"(^t\b)");
    for (const std::string& follower : followers) {
        const std::string text = "t" + follower;
        EXPECT_EQ(endsWord(text, 1), boundary.search(text)) << "t followed by " << follower;
    }
}

} // namespace
} // namespace norvale
