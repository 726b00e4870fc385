// Which readings of a Korean page are read again with the Korean model, and which of its readings stand.
#include "platform/textrecognition/HangulReadAsHan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale {
namespace {

LineReading reading(const std::string& text, float confidence = 0.9f) {
    return {text, confidence, {}};
}

TEST(HangulReadAsHan, TellsAKoreanPageByItsLinesOfHangul) {
    const LineReading korean = reading("장바구니 (3)"), other = reading("주문 내역"), latin = reading("USB-C 65W"),
                      one = reading("홈");
    EXPECT_TRUE(pageWritesKorean({&korean, &latin, &other}));
    EXPECT_FALSE(pageWritesKorean({&korean, &latin, &one})); // a lone syllable is too little
    EXPECT_FALSE(pageWritesKorean({&latin}));
}

TEST(HangulReadAsHan, ReadsAgainOnlyShortReadingsOfHanAlone) {
    struct Case {
        const char* text;
        bool doubtful;
    };
    const std::vector<Case> cases = {
        {"23,900是", true},  {"喜", true},         {"回家", true},     {"繁體中文：訂單確認", false},
        {"お急ぎ便", false}, {"189,000원", false}, {"248,400", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayBeHangulReadAsHan(reading(c.text)), c.doubtful) << c.text;
}

TEST(HangulReadAsHan, TakesTheKoreanReadingWhereItReadsTheSameBesideItsHangul) {
    struct Case {
        const char* model;
        const char* korean;
        float confidence;
        bool replaces;
    };
    const std::vector<Case> cases = {
        {"23,900是", "23,900원", 0.61f, true}, // the digits agree: half sure is enough
        {"喜", "홈", 0.95f, true},             // nothing else to agree on: fairly sure
        {"喜", "홈", 0.6f, false},
        {"23,900是", "23,800원", 0.9f, false}, // another amount
        {"23,900是", "23,900是", 0.9f, false}, // no Hangul
        {"23,900是", "23,900원", 0.4f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replacesHanWithHangul(reading(c.model), reading(c.korean, c.confidence)), c.replaces)
            << c.model << " / " << c.korean;
}

} // namespace
} // namespace norvale
