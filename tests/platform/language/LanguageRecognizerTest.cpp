// The platform language recogniser: CLD2 answers, the Chinese script settlement and the kanji supplement.
#include "platform/language/LanguageRecognizer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvale {
namespace {

struct RecognizerCase {
    const char* text;
    std::optional<std::string> expected;
};

TEST(LanguageRecognizer, NamesTheDominantLanguageOfSentences) {
    // 保存しました is answered here, while 保存 alone gives no answer in the next test; the kana make the
    // difference. ｷｬﾝｾﾙ is written in half-width katakana.
    const RecognizerCase cases[] = {
        {"Norvale supports offline translation", "en"},
        {"Nous devrions garder l'interface simple", "fr"},
        {"Die App unterstützt Offline-Übersetzung", "de"},
        {"La aplicación admite traducción sin conexión", "es"},
        {"Salve as alterações antes de fechar a janela.", "pt"},
        {"Salva le modifiche prima di chiudere la finestra.", "it"},
        {"Збережіть зміни перед закриттям вікна.", "uk"},
        {"Здравствуйте, как дела?", "ru"},
        {"日本語を翻訳します", "ja"},
        {"保存しました", "ja"},
        {"ｷｬﾝｾﾙ", "ja"},
        {"한국어를 번역합니다", "ko"},
        {"변경 사항을 저장해 주세요.", "ko"},
        {"مرحبا بالعالم", "ar"},
        {"สวัสดีโลก", "th"},
        {"Γεια σου κόσμε", "el"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dominantLanguage(c.text), c.expected) << c.text;
}

TEST(LanguageRecognizer, GivesNoAnswerWithoutEnoughLetters) {
    // The list covers empty text, text without letters and text with too few of them. Привет мир
    // has nine letters and still gets no answer, so a caller must expect an empty result for
    // ordinary short labels.
    for (const char* text : {"", "12345 !!", "OK", "Save", "保存", "Привет мир", "   \n"})
        EXPECT_EQ(dominantLanguage(text), std::nullopt) << text;
}

TEST(LanguageRecognizer, SettlesSimplifiedAndTraditionalChineseByCharacterForms) {
    // 譯, 離 and 線 are Traditional forms; Simplified writes 译, 离 and 线.
    EXPECT_EQ(dominantLanguage("澄帆譯支援離線翻譯"), "zh-Hant");
    // 设 and 页 are Simplified forms, enough to settle a text of four characters.
    EXPECT_EQ(dominantLanguage("设置页面"), "zh-Hans");
    // A short mixed text CLD2 marks unreliable but mostly Chinese.
    EXPECT_EQ(dominantLanguage("Norvale 支持本地离线翻译"), "zh-Hans");
    // Characters both scripts share read as Simplified.
    EXPECT_EQ(dominantLanguage("中文"), "zh-Hans");
}

TEST(LanguageRecognizer, NamesJapaneseWrittenInKanjiAlone) {
    EXPECT_EQ(dominantLanguage("日本語"), "ja");
    // 韓 is not a Simplified form and 国 is not the standard Traditional one, so together they point
    // to Japanese.
    EXPECT_EQ(dominantLanguage("韓国語"), "ja");
    // 変 here and 検 below are Japanese forms; Chinese writes 變 or 变 and 檢 or 检.
    EXPECT_EQ(dominantLanguage("変更"), "ja");
    EXPECT_EQ(dominantLanguage("検索"), "ja");
    // Shared characters with no Japanese-only form stay unanswered.
    EXPECT_EQ(dominantLanguage("日本"), std::nullopt);
}

TEST(LanguageRecognizer, ReportsHebrewWithItsCurrentCode) {
    // CLD2 itself reports Hebrew under the older code "iw", so its answer has to be translated.
    EXPECT_EQ(dominantLanguage("שלום לכולם, מה שלומכם היום? אנחנו שמחים לראות אתכם כאן"), "he");
}

TEST(LanguageRecognizer, ReadsInvalidUTF8WithoutFailing) {
    // The bytes FF and FE never occur in valid UTF-8. The space after them also ends the hex
    // escape, which would otherwise take in any following hex digits.
    std::string text = "Norvale supports offline translation \xff\xfe of every document";
    EXPECT_EQ(dominantLanguage(text), "en");
}

TEST(LanguageRecognizer, AnswersTheSameFromSeveralThreads) {
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, and each thread writes only its
    // own element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<std::optional<std::string>> answers(8);
    for (std::size_t index = 0; index < answers.size(); ++index)
        threads.emplace_back([&, index] { answers[index] = dominantLanguage("澄帆譯支援離線翻譯"); });
    // Joining comes before reading; until then the elements may still be written.
    for (auto& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, "zh-Hant");
}

} // namespace
} // namespace norvale
