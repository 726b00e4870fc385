// Which recognised texts the realtime window sends for translation.
#include "realtime/pipeline/TranslatableTextFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvale {
namespace {

// Three limits show in the neighbouring cases. Short capital labels are refused while "api"
// passes. An address is refused alone but not within a sentence. Mixed codes depend on the share
// of letters: 2 of 6 and 3 of 9 pass, 3 of 10 and 2 of 7 do not. Text in no recognisable language,
// such as "xq zv", is still translated.
TEST(TranslatableTextFilterTest, DecidesTranslatability) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {" \n\t ", false},
        {"A1", false},
        {"A", false},
        {"API", false},
        {" UTF-8 \n", false},
        {"UI", false},
        {"api", true},
        {"API reference", true},
        {"https://example.com/path?q=1", false},
        {"  www.example.org  ", false},
        {"someone.else+tag@mail.example.co", false},
        {"123E4567-e89b-12d3-A456-426614174000", false},
        {"Visit https://example.com today", true},
        {"Write to someone@example.com for help", true},
        {"ab12345", false},
        {"Version 2024", true},
        {"abc123456", true},
        {"abc1234567", false},
        {"ab1234", true},
        {"ありがとうございます", true},
        {"日本語のテキスト", true},
        {"안녕하세요", true},
        {"这是一个用于测试的简体中文句子。", false},
        {"這是一個用於測試的繁體中文句子。", false},
        {"The quick brown fox jumps over the lazy dog.", true},
        {"Einstellungen speichern", true},
        {"xq zv", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isTranslatableText(text), expected) << text;
}

// Digits and spaces do not stop a Han label from counting as Chinese, but Latin letters do: "帮助 2"
// is refused and "设置 OK" is sent.
TEST(TranslatableTextFilterTest, ShortLabelsOfHanCharactersOnlyCountAsChinese) {
    // Too short for the language recogniser to answer: the script decides.
    const std::vector<std::pair<std::string, bool>> cases{
        {"设置", false},    {"确定", false},   {"登录", false},   {" 取消 ", false},
        {"設定", false},    {"帮助 2", false}, {"设置 OK", true}, {"登录 Sign in", true},
        {"ログイン", true}, {"설정", true},    {"xq", true},      {"OK 确定", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isTranslatableText(text), expected) << text;
}

TEST(TranslatableTextFilterTest, HanScalarsAreTheIdeographsOfEveryBlock) {
    // Besides common characters these include the ideographic zero, the iteration mark, extension
    // and compatibility ideographs, and one code point above U+FFFF, which would not fit a 16-bit
    // type.
    for (char32_t han : {U'设', U'〇', U'々', U'\u3400', U'\U00020000', U'\uF900'})
        EXPECT_TRUE(isHanScalar(han)) << static_cast<unsigned>(han);
    for (char32_t other : {U'a', U'ア', U'한', U'。', U'1', U'\uFFFD'})
        EXPECT_FALSE(isHanScalar(other)) << static_cast<unsigned>(other);
}

// The check also accepts technical words such as "HTTPS" and "JSON", but only in capitals. The
// near misses set the other limits: a mail domain ending needs more than one letter, the last UUID
// group is one digit short, and a second line spoils an otherwise valid address.
TEST(TranslatableTextFilterTest, RecognisesAddressesOnlyAsTheWholeText) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"HTTPS", true},
        {"Https", false},
        {"JSON", true},
        {"json", false},
        {"http://a", true},
        {"ftp://example.com", false},
        {"www.example", true},
        {"www example", false},
        {"name@host.c", false},
        {"name@host.com", true},
        {"first last@host.com", false},
        {"123e4567-e89b-12d3-a456-42661417400", false},
        {"see www.example.com", false},
        {"https://example.com\nnext line", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isURLLike(text), expected) << text;
}

// Han is left out because Chinese uses it too, so it cannot tell Japanese or Korean text from
// Chinese.
TEST(TranslatableTextFilterTest, FindsKanaAndHangulButNotHan) {
    EXPECT_TRUE(containsJapaneseOrKorean("abc\u30A2"));
    EXPECT_TRUE(containsJapaneseOrKorean("\uFF71"));        // halfwidth katakana
    EXPECT_TRUE(containsJapaneseOrKorean("\u1100"));        // Hangul jamo
    EXPECT_TRUE(containsJapaneseOrKorean("\u3131"));        // compatibility jamo
    EXPECT_TRUE(containsJapaneseOrKorean("\u31F0"));        // phonetic extension
    EXPECT_FALSE(containsJapaneseOrKorean("\u6F22\u5B57")); // Han only
    EXPECT_FALSE(containsJapaneseOrKorean("\uFF9E"));       // halfwidth voiced mark, just past the range
    EXPECT_FALSE(containsJapaneseOrKorean(""));
}

TEST(TranslatableTextFilterTest, KeepsLettersWithMarksAndDigitsOfAnyScript) {
    // The combining accent is kept as a letter; without it the decomposed é would turn into a
    // plain e.
    EXPECT_EQ(keepingScalars("e\u0301t\u00E9 42!", isLetterScalar), "e\u0301t\u00E9");
    // Arabic-Indic and fullwidth digits are kept in their own form and not converted to ASCII.
    EXPECT_EQ(keepingScalars("a1\u0663b\uFF12", isDecimalDigitScalar), "1\u0663\uFF12");
    // 0xFF cannot occur in UTF-8. The invalid byte is dropped and reading goes on with the next
    // character.
    EXPECT_EQ(keepingScalars("\xFFz", isLetterScalar), "z");
}

} // namespace
} // namespace norvale
