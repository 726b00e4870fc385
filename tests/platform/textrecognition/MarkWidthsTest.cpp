// Brackets and marks of CJK lines written full-width or half-width from the text around them.
#include "platform/textrecognition/MarkWidths.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale {
namespace {

// A reading of `text` with a box for each character but its spaces.
LineReading reading(const std::string& text) {
    LineReading read{text, 0.9f, {}};
    std::size_t at = 0;
    double x = 0;
    for (char32_t c : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, c);
        if (c != U' ')
            read.characters.push_back({at, at + character.size(), Rect{x, 0, 10, 16}});
        at += character.size();
        x += 10;
    }
    return read;
}

// The text of each box, in order.
std::vector<std::string> boxedCharacters(const LineReading& read) {
    std::vector<std::string> characters;
    for (const RecognizedCharacterBox& box : read.characters)
        characters.push_back(read.text.substr(box.begin, box.end - box.begin));
    return characters;
}

void expectWritten(void (*write)(LineReading&), const std::string& text, const std::string& expected) {
    LineReading read = reading(text);
    write(read);
    EXPECT_EQ(read.text, expected) << text;
    EXPECT_EQ(boxedCharacters(read), boxedCharacters(reading(expected))) << text;
}

TEST(MarkWidths, WritesEachPairOfBracketsInTheWidthOfTheTextBesideIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3個（42 MB/96 MB)", "3個（42 MB/96 MB）"}, // the closing one read after Latin letters
        {"3個(42 MB/96 MB）。", "3個（42 MB/96 MB）。"},
        {"一次 (推荐）。", "一次（推荐）。"}, // Han inside: the space was the bracket's own blank
        {"카트 (3)", "카트 (3)"},             // Korean writes them half-width
        {"カート (3)", "カート (3)"},         // set apart by a space: Latin text's
        {"Auto-save (recommended）", "Auto-save (recommended)"},
        {"設定（詳細（2)）", "設定（詳細（2））"}, // nested pairs
        {"残り2.4 GB)", "残り2.4 GB)"},            // no pair: left as read
    };
    for (const auto& [text, expected] : cases)
        expectWritten(writeBracketPairsInTheirTextsWidth, text, expected);
}

TEST(MarkWidths, WritesTheMarksOfChineseLinesBesideHanCharactersFullWidth) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"會議改到週四10:30, 在B12會議室。", "會議改到週四10:30，在B12會議室。"},
        {"電量剩餘18% , 請盡快連接", "電量剩餘18%，請盡快連接"},
        {"儲存空間:已使用118 GB", "儲存空間：已使用118 GB"},
        {"日出06:42，日落17:15", "日出06:42，日落17:15"},                                   // between digits: a time
        {"Wi-Fi, Bluetooth", "Wi-Fi, Bluetooth"},                                           // no Han beside it
        {"2026年11月账单（PDF, 1.1 MB）已生成。", "2026年11月账单（PDF，1.1 MB）已生成。"}, // in full-width brackets
        {"账单 (PDF, 1.1 MB)", "账单 (PDF, 1.1 MB)"},
        {"会議は10:30, 会議室", "会議は10:30, 会議室"}, // kana: a Japanese line, left as read
        {"저장 공간: 256 GB", "저장 공간: 256 GB"},
        {"共14首：晨雨°", "共14首：晨雨。"}, // a full stop's small circle read as a degree
        {"螢幕分享已停止 °", "螢幕分享已停止。"},
        {"自1月1日起利率調升至2.5% °", "自1月1日起利率調升至2.5%。"}, // after a sign too
        {"最高气温7°", "最高气温7°"},
        {"气温 7 °C", "气温 7 °C"},
        {"访客Wi-Fi: HomeNet-Guest，密码", "访客Wi-Fi：HomeNet-Guest，密码"}, // after a Latin word set close
        {"訪客Wi-Fi : HomeNet-Guest", "訪客Wi-Fi：HomeNet-Guest"},
        {"请访问https://example.com", "请访问https://example.com"}, // an address
        {"打开C:\\Users", "打开C:\\Users"},                         // a path
        {"错误 Error: not found", "错误 Error: not found"},         // set apart by a space: Latin text's
    };
    for (const auto& [text, expected] : cases)
        expectWritten(writeChineseMarksFullWidth, text, expected);
}

TEST(MarkWidths, WritesTheMarksAfterLatinWordsSetCloseInJapaneseFullWidth) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ゲスト用Wi-Fi : HomeNet-Guest、パスワード", "ゲスト用Wi-Fi：HomeNet-Guest、パスワード"},
        {"ゲスト用Wi-Fi? はい", "ゲスト用Wi-Fi？はい"},
        {"玄関は22:14にAnnaが施錠しました。", "玄関は22:14にAnnaが施錠しました。"}, // a time
        {"お困りの際は support: ヘルプ", "お困りの際は support: ヘルプ"},           // set apart by a space
        {"サイトhttps://example.com を開く", "サイトhttps://example.com を開く"},
        {"のWi-Fi, Bluetooth", "のWi-Fi, Bluetooth"}, // Japanese writes its comma "、"
        {"访客Wi-Fi: HomeNet", "访客Wi-Fi: HomeNet"}, // no kana: a Chinese line, not this step's
    };
    for (const auto& [text, expected] : cases)
        expectWritten(writeJapaneseMarksAfterLatinWordsFullWidth, text, expected);
}

TEST(MarkWidths, ClosesNumbersUpToTheJapaneseTextAfterThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"貯蓄目標：5,000 ドルの62%を達成しました。", "貯蓄目標：5,000ドルの62%を達成しました。"},
        {"1月 1 日から金利が 2.5% に上がります。", "1月 1日から金利が2.5%に上がります。"},
        {"ご質問は help@wallet.example または 0800 123 456 まで。",
         "ご質問は help@wallet.example または 0800 123 456 まで。"}, // a number in groups
        {"お困りですか？ +1 800 555 0199 にお電話ください。", "お困りですか？ +1 800 555 0199 にお電話ください。"},
        {"今天走了 8,214 步", "今天走了 8,214 步"},          // no kana: not a Japanese line
        {"昨日より 12%多いです。", "昨日より12%多いです。"}, // after a particle
        {"キッチンの照明は 15 分後に消えます。", "キッチンの照明は15分後に消えます。"},
        {"カラー：ホワイト・数量 1", "カラー：ホワイト・数量 1"}, // after a name
        {"ステンレスタンブラー 500ml", "ステンレスタンブラー 500ml"},
    };
    for (const auto& [text, expected] : cases)
        expectWritten(closeNumbersUpToJapaneseText, text, expected);
}

TEST(MarkWidths, ClosesAnEllipsisUpToTheCjkTextBeforeIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"小林正在输入消息 ……", "小林正在输入消息……"},
        {"小林さんが入力中です  ……", "小林さんが入力中です……"},
        {"消息…… 然后", "消息…… 然后"}, // a space after it stays
        {"Loading …", "Loading …"},
        {"있습니다 …", "있습니다 …"},
    };
    for (const auto& [text, expected] : cases)
        expectWritten(closeEllipsesUpToCjkText, text, expected);
}

TEST(MarkWidths, WritesThreeDotsReadAsAFullStopAndAnEllipsis) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"입력하고 있습니다.\u2026", "입력하고 있습니다..."},
        {"Loading.\u2026 done", "Loading... done"},
        {"入力中です.\u2026", "入力中です.\u2026"}, // CJK text: left as read
        {"Wait\u2026.", "Wait\u2026."},
    };
    for (const auto& [text, expected] : cases) {
        LineReading read = reading(text);
        const std::size_t boxes = read.characters.size();
        writeThreeDotsReadAsADotAndAnEllipsis(read);
        EXPECT_EQ(read.text, expected) << text;
        EXPECT_EQ(read.characters.size(), boxes) << text;
    }
}

} // namespace
} // namespace norvale
