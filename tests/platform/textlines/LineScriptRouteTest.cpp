#include "platform/textlines/LineScriptRoute.h"

#include <vector>

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(LineScriptRoute, SendsJapaneseKoreanTraditionalAndDoubtfulLinesToTesseract) {
    struct Case {
        const char* text;
        float confidence;
        float coverage;
        float inkLength; // in line heights
        LineScriptRoute expected;
    };
    const std::vector<Case> cases = {
        {"Translation finished in 0.8 seconds", 0.97f, 1.0f, 0.0f, {}},
        {"下载完成 100%", 0.95f, 1.0f, 0.0f, {}},
        {"请检查网络连接后重试", 0.93f, 1.0f, 0.0f, {}},
        {"设定", 0.99f, 1.0f, 0.0f, {}},                 // Simplified-only form
        {"設定", 0.99f, 1.0f, 0.0f, {false, "chi_tra"}}, // Traditional-only form
        {"請檢查網路連線", 0.9f, 1.0f, 0.0f, {false, "chi_tra"}},
        // Traditional lines the model read partly in Simplified forms.
        {"他把報告寄給了所有参與專案的同事。", 0.92f, 1.0f, 0.0f, {false, "chi_tra"}},
        {"储存變更", 0.95f, 1.0f, 0.0f, {false, "chi_tra"}},
        {"他把報告寄给了所有参與专案的同事。", 0.92f, 1.0f, 0.0f, {false, "chi_tra"}}, // two of five Traditional
        {"请检查网络連接后重试", 0.93f, 1.0f, 0.0f, {}}, // one Traditional form among Simplified ones
        {"ファイルを開く", 0.9f, 1.0f, 0.0f, {false, "jpn"}},
        {"の設定", 0.99f, 1.0f, 0.0f, {false, "jpn"}}, // kana comes before the Traditional check
        {"파일 열기", 0.95f, 1.0f, 0.0f, {false, "kor"}},
        {"Settinqs", 0.5f, 1.0f, 0.0f, {false, ""}}, // read with little confidence
        {"", 0.0f, 0.0f, 0.0f, {false, ""}},
        {"開", 0.95f, 0.1f, 0.0f, {false, ""}}, // the rest of the line was dropped
        // Nine characters read in the ink of twenty-four: a Japanese line without its kana.
        {"設定变更後、再起。", 0.97f, 0.98f, 24.0f, {false, "jpn"}},
        // Eight of a line's fourteen: its six kana dropped.
        {"東京明日晴予定。", 0.96f, 1.0f, 12.9f, {false, "jpn"}},
        // CJK characters alone, one short of their ink: a kana or a character of the line dropped.
        {"变更保存", 1.0f, 1.0f, 4.8f, {false, "jpn"}},
        {"储存更", 0.84f, 1.0f, 3.91f, {false, "jpn"}},
        {"发布说明", 1.0f, 1.0f, 4.17f, {}},
        {"口", 0.95f, 1.0f, 1.3f, {}},                              // one character: its shape sets its length
        {"今天天气很好我们一起去公园散步", 0.98f, 1.0f, 16.5f, {}}, // a long line, a font with small ink
        {"Settings", 0.97f, 0.98f, 12.0f, {false, ""}},
        // Latin letters take about half the ink's height each, narrow ones less, in the ink of a line
        // with descenders.
        {"Lantern makers sell their work at the winter market.", 0.96f, 1.0f, 28.9f, {}},
        {"Check that every file is saved before you submit.", 0.97f, 1.0f, 32.2f, {}},
        {"请检查网络连接后重试", 0.93f, 1.0f, 10.5f, {}},
        {"Translation finished in 0.8 seconds", 0.97f, 1.0f, 16.0f, {}},
        // "%" is about as wide as the ink is high: a short number ending in it is read whole.
        {"-4%", 1.0f, 1.0f, 2.4f, {}},
        {"-4", 1.0f, 1.0f, 2.4f, {false, ""}},
        // Capitals and digits are wider, and a line without descenders' ink is lower.
        {"OK", 0.99f, 1.0f, 1.97f, {}},
        {"88 MB", 0.91f, 1.0f, 4.19f, {}},
        {"Release notes", 0.98f, 1.0f, 9.75f, {}},
        {"Release", 0.98f, 1.0f, 9.75f, {false, ""}},
        // A "1" among digits read as a letter, however surely: Tesseract reads the line.
        {"The list holds 1l items.", 0.97f, 1.0f, 0.0f, {false, ""}},
        {"Room 10l, floor 1", 0.97f, 1.0f, 0.0f, {false, ""}},
        {"number 1l1 follows", 0.97f, 1.0f, 0.0f, {false, ""}},
        {"I hold 11 items, ls -l", 0.97f, 1.0f, 0.0f, {}}, // words of letters and signs alone
    };
    for (const Case& c : cases) {
        RecognizedTextLine reading;
        reading.text = c.text;
        reading.confidence = c.confidence;
        reading.inkCoverage = c.coverage;
        reading.inkLengthInHeights = c.inkLength;
        EXPECT_EQ(routeForReading(reading), c.expected) << c.text;
    }
}

// Ink left unread at an end of the line: a sign the model does not know ("€"), or beside a Han character
// a CJK mark it dropped, a few times narrower.
TEST(LineScriptRoute, SendsALineWithInkUnreadAtAnEndToTesseractForItsSigns) {
    struct Case {
        const char* text;
        float unreadEnd; // in line heights
        bool forSigns;
    };
    const std::vector<Case> cases = {
        {"129.00", 0.7f, true},
        {"129.00", 0.15f, false},
        {"密码至少需要十二个字符", 0.11f, true},
        {"密码至少需要十二个字符", 0.05f, false},
        {"Dark mode", 0.11f, false},
    };
    for (const Case& c : cases) {
        RecognizedTextLine reading;
        reading.text = c.text;
        reading.confidence = 0.97f;
        reading.inkCoverage = 1.0f;
        reading.unreadEndInHeights = c.unreadEnd;
        EXPECT_EQ(routeForReading(reading).forSignsAtEnds, c.forSigns) << c.text << " " << c.unreadEnd;
    }
}

} // namespace
} // namespace norvale
