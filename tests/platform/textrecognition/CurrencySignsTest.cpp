// Yen and won signs read as a backslash or a "W".
#include "platform/textrecognition/CurrencySigns.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvale {
namespace {

TEST(CurrencySigns, WritesTheYenAndWonSignsBeforeAmounts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"大人料金は\\13,870、早割なら20%引きです。", "大人料金は¥13,870、早割なら20%引きです。"},
        {"运费 \\12.50", "运费 ¥12.50"},
        {"일반실 요금은 W59,800, 조기 예매 시", "일반실 요금은 ₩59,800, 조기 예매 시"},
        {"요금은W1,250,000입니다", "요금은₩1,250,000입니다"},
        // Left as read.
        {"保存先：C:\\2024\\報告", "保存先：C:\\2024\\報告"},             // a path
        {"フォルダ \\2024\\報告 を開く", "フォルダ \\2024\\報告 を開く"}, // a path from its root
        {"Price: \\13,870", "Price: \\13,870"},                           // no CJK text
        {"W10 모델을 선택하세요", "W10 모델을 선택하세요"},               // a name, not an amount
        {"AW59,800 요금", "AW59,800 요금"},                               // inside a word
    };
    for (const auto& [text, expected] : cases) {
        LineReading reading{text, 0.9f, {}};
        writeCurrencySignsReadAsLetters(reading);
        EXPECT_EQ(reading.text, expected) << text;
    }
}

} // namespace
} // namespace norvale
