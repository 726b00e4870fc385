// Unicode trimming, grapheme clusters, scalars and the shared regex wrapper.
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvale {
namespace {

// Checks the text helpers and the Regex wrapper on inputs small enough to work out by hand. Text
// goes in and out as UTF-8, so many cases sit where bytes, scalars, UTF-16 units and
// user-perceived characters give different answers. The tests are independent of one another, and
// the last one shares a single Regex between threads.
TEST(TextUtilities, TrimsUnicodeWhitespaceButNotZeroWidthCharacters) {
    EXPECT_EQ(trimWhitespace(" \t\n word \r\n"), "word");
    EXPECT_EQ(trimWhitespace("\u3000全角\u3000"), "全角");
    EXPECT_EQ(trimWhitespace("\u00A0nbsp\u0085"), "nbsp");
    EXPECT_EQ(trimWhitespace("\u200Bzw\uFEFF"), "\u200Bzw\uFEFF");
    EXPECT_EQ(trimWhitespace("   "), "");
    EXPECT_EQ(trimmedNonEmpty(" \n "), std::nullopt);
    EXPECT_EQ(trimmedNonEmpty(std::optional<std::string>{}), std::nullopt);
    EXPECT_EQ(trimmedNonEmpty(std::optional<std::string>{" a "}), "a");
    // The line break is not in the trimmed set, so it also protects the space before it.
    EXPECT_EQ(trimSpacesAndTabs("\t a \n"), "a \n");
}

TEST(TextUtilities, TrimsListedCharactersAndSplitsAtEveryLineBreak) {
    EXPECT_EQ(trimCharacters("“‘ quoted ’”", U"“”‘’ "), "quoted");
    // An invalid byte matches nothing in the set, so it stops the trimming at both ends and is
    // kept unchanged.
    EXPECT_EQ(trimCharacters("\xff\"x\"\xff", U"\""), "\xff\"x\"\xff");
    EXPECT_EQ(trimCharacters("...", U"."), "");
    // Empty pieces are dropped, so "\r\n" and the two breaks at the end leave no blank lines.
    EXPECT_EQ(nonEmptyLines("a\r\nb\u2028c\u0085d\v\fe\n\n"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(nonEmptyLines(""), std::vector<std::string>{});
    EXPECT_EQ(replacingOccurrences("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replacingOccurrences("abc", "", "x"), "abc");
}

TEST(TextUtilities, ReadsDecimalIntegersWithoutOverflow) {
    EXPECT_EQ(decimalInteger("+42"), 42);
    EXPECT_EQ(decimalInteger("-007"), -7);
    EXPECT_EQ(decimalInteger("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(decimalInteger("-9223372036854775808"), INT64_MIN);
    // One step past either end of the 64-bit range gives no value instead of wrapping. A space, an
    // exponent, a second sign and a digit outside ASCII are refused too.
    for (std::string_view bad : {"9223372036854775808", "-9223372036854775809", "", "+", "+-1", " 1", "1e3", "١"})
        EXPECT_EQ(decimalInteger(bad), std::nullopt) << bad;
}

TEST(TextUtilities, CountsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("e\u0301"), 1u);                   // e + combining acute
    EXPECT_EQ(graphemeCount("\U0001F468\u200D\U0001F469"), 1u); // ZWJ sequence
    EXPECT_EQ(graphemeCount("你好"), 2u);
    // Two characters here are three scalars: e, its accent and x.
    EXPECT_EQ(graphemePrefix("e\u0301xyz", 2), "e\u0301x");
    // A count beyond the end gives the whole text.
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    // U+1F600 lies above U+FFFF and takes two UTF-16 units, so the sum is 1 + 2.
    EXPECT_EQ(utf16Length("a\U0001F600"), 3u);
}

TEST(TextUtilities, DecodesScalarsAndReplacesInvalidBytes) {
    EXPECT_EQ(unicodeScalars("a中\U0001F600"), (std::vector<char32_t>{U'a', U'中', U'\U0001F600'}));
    EXPECT_EQ(unicodeScalars("a\xff"), (std::vector<char32_t>{U'a', U'\uFFFD'}));
    // This byte opens a two-byte sequence whose second byte is missing.
    EXPECT_FALSE(isValidUTF8("\xc3"));
    EXPECT_TRUE(isValidUTF8("é"));
    EXPECT_EQ(lowercased("ÀB"), "àb");
}

TEST(Regex, ReportsByteOffsetsGroupsAndReplacements) {
    Regex pattern("(\\d+)-(x)?");
    std::string text = "中 12- 34-x";
    auto matches = pattern.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].begin, 4u); // "中 " is four bytes
    EXPECT_EQ(matches[0].group(text, 1), "12");
    // A group that took no part in the match is absent, which differs from an empty string.
    EXPECT_EQ(matches[0].group(text, 2), std::nullopt);
    EXPECT_EQ(matches[1].group(text, 2), "x");
    // The matches are "12-" and "34-x", so the hyphens and the x go, and the space between the
    // matches stays.
    EXPECT_EQ(pattern.replaceAll(text, "<$1>"), "中 <12> <34>");
    // The backslash makes the dollar sign literal in a replacement, where $1 would name a group.
    EXPECT_EQ(Regex("a", Regex::caseInsensitive).replaceAll("AaB", "\\$"), "$$B");
    EXPECT_TRUE(Regex("^\\p{Han}+$").fullMatch("汉字"));
    EXPECT_THROW(Regex("("), std::invalid_argument);
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
    // The lookarounds test the neighbours without matching them, so only the spaces between two
    // Han characters go; the one before "world" stays.
    Regex pattern("(?<=\\p{Han}) +(?=\\p{Han})");
    std::vector<std::thread> threads;
    // Counted in an atomic because the threads share it, and read only after all of them have been
    // joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (pattern.replaceAll("你 好 world", "") != "你好 world")
                    ++failures;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace norvale
