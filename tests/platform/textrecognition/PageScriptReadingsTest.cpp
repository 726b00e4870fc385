// Which lines of a Korean or Japanese page are read again with the page's model, and which of those
// readings stand.
#include "platform/textrecognition/PageScriptReadings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvale {
namespace {

LineReading reading(const std::string& text, float confidence = 0.9f) {
    return {text, confidence, {}};
}

TEST(PageScriptReadings, TellsAPagesScriptByItsLines) {
    const LineReading korean = reading("장바구니 (3)"), moreKorean = reading("주문 내역"), lone = reading("홈"),
                      kana = reading("ご注文の商品"), moreKana = reading("カテゴリ"), latin = reading("USB-C 65W");
    EXPECT_EQ(pageScriptOf({&korean, &latin, &moreKorean}), PageScript::korean);
    EXPECT_EQ(pageScriptOf({&korean, &latin, &lone}), PageScript::other); // a lone syllable is too little
    EXPECT_EQ(pageScriptOf({&kana, &moreKana, &latin}), PageScript::japanese);
    EXPECT_EQ(pageScriptOf({&kana, &moreKana, &korean, &moreKorean}), PageScript::other);
    EXPECT_EQ(pageScriptOf({&latin}), PageScript::other);
}

TEST(PageScriptReadings, ReadsAgainOnlyReadingsOfHanWithoutThePagesLetters) {
    struct Case {
        const char* text;
        PageScript script;
        bool doubtful;
    };
    const std::vector<Case> cases = {
        {"23,900是", PageScript::korean, true},
        {"喜", PageScript::korean, true},
        {"繁體中文：訂單確認", PageScript::korean, true}, // quoted Chinese, or a whole line of Hangul
        {"訂單確認：請稍候", PageScript::korean, false},
        {"189,000원", PageScript::korean, false},
        {"248,400", PageScript::korean, false},
        {"扩急志便+500月", PageScript::japanese, true},
        {"注文履歴", PageScript::japanese, true},
        {"お急ぎ便", PageScript::japanese, false},
        {"23,900是", PageScript::other, false},
        // A whole line of Hangul that the model took for Chinese, a syllable read as kana among them.
        {"記加2ト号師当 10:30,B12友介呈必回記合IF", PageScript::korean, true},
        // Fewer Han characters, Latin letters and digits among them.
        {"全量：外呈 17 23kg, 7IH 7kg7", PageScript::korean, true},
        {"お急ぎ便の配送料金", PageScript::korean, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayBeReadAsHan(reading(c.text), c.script), c.doubtful) << c.text;
}

TEST(PageScriptReadings, TakesThePagesReadingWhereItReadsTheSameBesideItsOwnLetters) {
    struct Case {
        const char* model;
        const char* again;
        float confidence;
        PageScript script;
        bool replaces;
        float modelConfidence = 0.9f;
        float cjkLetterConfidence = 0;
    };
    const std::vector<Case> cases = {
        {"23,900是", "23,900원", 0.61f, PageScript::korean, true}, // the digits agree: less sure is enough
        {"喜", "홈", 0.95f, PageScript::korean, true},             // nothing else to agree on: fairly sure
        {"喜", "홈", 0.6f, PageScript::korean, false},
        {"23,900是", "23,800원", 0.9f, PageScript::korean, false}, // another amount
        {"23,900是", "23,900是", 0.9f, PageScript::korean, false}, // no Hangul
        {"23,900是", "23,900원", 0.3f, PageScript::korean, false},
        {"18,900自", "18,900円", 0.49f, PageScript::japanese, true},
        {"扩急志便+500月", "お急ぎ便 +500円", 0.86f, PageScript::japanese, true},
        {"注文履歴", "注文履麽", 0.9f, PageScript::japanese, false}, // other Han alone, no kana
        {"開 <", "開く", 0.92f, PageScript::japanese, true},         // a kana the model read as a sign
        {"開 <", "開く", 0.57f, PageScript::japanese, false},
        {"開 <", "開く", 0.92f, PageScript::korean, false},
        {"開 <1", "開く", 0.92f, PageScript::japanese, false}, // more than signs differ
        {"注文履歴", "注文履歴", 0.9f, PageScript::japanese, false},
        // A whole line of Hangul read as Han characters, its Latin and digits misread too.
        {"出簡 4.2.10|lM PDF時補叫震時計匡", "버전 4.2.1에서 PDF를 열 때 충돌하는", 0.8f, PageScript::korean, true},
        {"出簡 4.2.10|lM PDF時補叫震時計匡", "버전 4.2.1에서 PDF를 열 때 충돌하는", 0.5f, PageScript::korean, false},
        {"全量：外呈 17 23kg, 7IH 7kg7", "수하물: 위탁 1개 23kg, 기내 7kg까지.", 0.8f, PageScript::korean, true},
        // A Han character or two, and syllables read as Latin letters and digits ("7H" for "개").
        {"今：17H 23kg, 7LH 7kg.", "수하물: 위탁 1개 23kg, 기내 7kg까지.", 0.8f, PageScript::korean, true},
        {"今：17H 23kg, 7LH 7kg.", "수하물: 위탁 1개 23kg, 기내 7kg까지.", 0.6f, PageScript::korean, false},
        // Less than fairly sure, but surer than the model's reading.
        {"名宰 7 州知 3 州g翌所自（42 MB/96 MB)", "파일 7개 중 3개 다운로드됨 4218/96 48)", 0.62f, PageScript::korean,
         true, 0.6f},
        {"名宰 7 州知 3 州g翌所自（42 MB/96 MB)", "파일 7개 중 3개 다운로드됨 4218/96 48)", 0.62f, PageScript::korean,
         false, 0.65f},
        // The Japanese model's reading of a whole Korean line, kana among its Han characters: a Korean
        // reading as sure as a confirmable one replaces it, however sure the Japanese one.
        {"Wi-Fi 還革久ヨ \"Office-5G\"フ| 軸別言央01丸合HIFH.", "81-1 네트워크 \"0『【166-50\"가 범위를 벗어났습니다.",
         0.65f, PageScript::korean, true, 0.84f},
        {"Wi-Fi 還革久ヨ \"Office-5G\"フ| 軸別言央01丸合HIFH.", "81-1 네트워크 \"0『【166-50\"가 범위를 벗어났습니다.",
         0.55f, PageScript::korean, false, 0.84f},
        // Latin words that the Korean model misread, beside syllables it read surely: the line model's
        // Latin goes in.
        {"是l: help@wallet.example 0800 123 456.", "문의: 1610@81166.6<3070!6 또는 0800 123 456.", 0.46f,
         PageScript::korean, true, 0.97f, 0.97f},
        {"是l: help@wallet.example 0800 123 456.", "문의: 1610@81166.6<3070!6 또는 0800 123 456.", 0.46f,
         PageScript::korean, false, 0.97f, 0.55f},
        {"0|剤 #A-1042(Maria Lopez)フ| 入中き外IF", "이체 #&-1042(01302 ㄴ0062)가처리 중입니다.", 0.33f,
         PageScript::korean, true, 0.69f, 0.86f},
        {"繁體中文：訂單確認", "繁體中文：訂單確認", 0.9f, PageScript::korean, false},
        {"繁體中文：訂單確認", "繁體中文：주문確認", 0.9f, PageScript::korean, false}, // Han characters still
    };
    for (const Case& c : cases) {
        LineReading again = reading(c.again, c.confidence);
        again.cjkLetterConfidence = c.cjkLetterConfidence;
        EXPECT_EQ(replacesTheModelsHan(reading(c.model, c.modelConfidence), again, c.script), c.replaces)
            << c.model << " / " << c.again;
    }
}

// The Japanese model's readings of Japanese forms that the line model cannot write, and reads as
// other characters it knows.
TEST(PageScriptReadings, TakesTheJapaneseFormsTheModelCannotWrite) {
    auto modelWrites = [](const std::string& character) { return character != "乗" && character != "歴"; };
    struct Case {
        const char* model;
        const char* again;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"搭秉", "搭乗", "搭乗"},
        {"搭秉", "挫乗", "搭乗"}, // the model's own reading elsewhere
        {"注文履歷", "注文履歴", "注文履歴"},
        {"搭秉", "搭乘", std::nullopt},   // a form the model writes: its reading stands
        {"搭秉", "搭乗口", std::nullopt}, // not the same characters
        {"搭秉", "搭秉", std::nullopt},
        {"1秉", "1乗", "1乗"},
        {"A秉", "の乗", "A乗"}, // only Han characters for Han characters
    };
    for (const Case& c : cases) {
        const std::optional<LineReading> forms =
            withFormsTheModelCannotWrite(reading(c.model), reading(c.again), modelWrites);
        ASSERT_EQ(forms.has_value(), c.expected.has_value()) << c.model << " / " << c.again;
        EXPECT_EQ(forms.value_or(LineReading{}).text, c.expected.value_or(""));
    }
}

} // namespace
} // namespace norvale
