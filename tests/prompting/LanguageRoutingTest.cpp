// Language codes, source detection and the routing of a request's languages.
#include "backend/prompting/LanguageRouting.h"
#include "backend/BackendRequest.h"
#include "backend/prompting/LanguageCodes.h"
#include "backend/prompting/LanguageDetection.h"

#include <gtest/gtest.h>

#include <set>

namespace norvale {
namespace {

using Languages = std::vector<std::string>;

// Source and target default to "auto", so a test can set just the two user languages and leave the
// rest to detection. Passing nullopt leaves a field absent, which is not the same input as "auto"
// or an empty string.
BackendRequest languages(std::optional<std::string> first, std::optional<std::string> second,
                         std::optional<std::string> source = "auto", std::optional<std::string> target = "auto") {
    BackendRequest request;
    request.firstLanguage = std::move(first);
    request.secondLanguage = std::move(second);
    request.sourceLanguage = std::move(source);
    request.targetLanguage = std::move(target);
    return request;
}

DominantLanguageRecognizer answering(std::optional<std::string> answer) {
    // The answer is captured by copy because the returned function outlives the parameter.
    return [answer](std::string_view) { return answer; };
}

// Matching is exact: "EN" and " en" fall back, and "zh-TW" and "pt-BR" are not cut down to a base
// language. Callers with untidy input must trim it first, as the routing tests below show. "auto"
// passes only when allowAuto is set, so a field that needs a real language can refuse it.
TEST(LanguageCodes, NormalisesOnlyExactKnownSpellings) {
    struct Case {
        std::optional<std::string> code;
        bool allowAuto;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, false, "fallback"},
        {"auto", true, "auto"},
        {"auto", false, "fallback"},
        {"zh", false, "zh-Hans"},
        {"zh-CHS", false, "zh-Hans"},
        {"zh-Hans", false, "zh-Hans"},
        {"zh-CHT", false, "zh-Hant"},
        {"zh-Hant", false, "zh-Hant"},
        {"ro", false, "ro"},
        {"no", false, "no"},
        {"EN", false, "fallback"},
        {"zh-TW", false, "fallback"},
        {"pt-BR", false, "fallback"},
        {"English", false, "fallback"},
        {" en", false, "fallback"},
        {"", true, "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeLanguageCode(c.code, "fallback", c.allowAuto), c.expected) << c.code.value_or("<absent>");
}

TEST(LanguageCodes, NamesKnownCodesAndPassesOthersThrough) {
    EXPECT_EQ(languageDisplayName("zh-Hans"), "Simplified Chinese");
    EXPECT_EQ(languageDisplayName("zh-Hant"), "Traditional Chinese");
    EXPECT_EQ(languageDisplayName("no"), "Norwegian");
    EXPECT_EQ(languageDisplayName("ro"), "Romanian");
    EXPECT_EQ(languageDisplayName("auto"), "auto");
    EXPECT_EQ(languageDisplayName("unknown"), "unknown");
    EXPECT_EQ(languageDisplayName("xx-Yy"), "xx-Yy");
    // An unnamed code comes back unchanged, so this loop fails as soon as a code is added to the
    // known list without a display name.
    for (std::string_view code : knownLanguageCodes)
        EXPECT_NE(languageDisplayName(code), code);
}

// Some scripts win by being present at all: two Han characters outrank the seven Latin letters of
// "Norvale 支持". Cyrillic must outnumber Latin instead, so "Пр ab" with two against two is English
// and "При ab" with three against two is Russian. Accented letters alone, as in "éàü", are no
// evidence for English, and half-width katakana counts as Japanese.
TEST(LanguageDetection, GuessesFromScriptsInPriorityOrder) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"123 !?", std::nullopt},
        {"éàü", std::nullopt},
        {"日本語を翻訳します", "ja"},
        {"한국어를 번역합니다", "ko"},
        {"한국語を", "ko"},
        {"ｷｬﾝｾﾙ", "ja"},
        {"مرحبا World", "ar"},
        {"हैलो", "hi"},
        {"สวัสดี", "th"},
        {"保存", "zh-Hans"},
        {"Norvale 支持", "zh-Hans"},
        {"Привет", "ru"},
        {"Пр ab", "en"},
        {"При ab", "ru"},
        {"Hello", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessLanguageFromScript(c.text), c.expected) << c.text;
}

// Answers are brought into the set of known codes: "nb" becomes "no", while "bg" is outside the
// set and counts as no answer. "auto" is a preference and not a language, so it is refused as a
// detection result.
TEST(LanguageDetection, ReadsTheRecognisersAnswerAsAKnownCode) {
    EXPECT_EQ(recognizeDominantLanguage(std::string("nb")), "no");
    EXPECT_EQ(recognizeDominantLanguage(std::string("zh-Hant")), "zh-Hant");
    EXPECT_EQ(recognizeDominantLanguage(std::string("bg")), std::nullopt);
    EXPECT_EQ(recognizeDominantLanguage(std::string("")), std::nullopt);
    EXPECT_EQ(recognizeDominantLanguage(std::string("auto")), std::nullopt);
    EXPECT_EQ(recognizeDominantLanguage(std::nullopt), std::nullopt);
}

// The script guess and the recogniser's answer are combined here. Without any script evidence, as
// in "12345", the recogniser decides alone, and "unknown" is the result if it has no answer
// either. An answer outside the known codes, such as "bg", acts as if there were none.
TEST(LanguageDetection, ArbitratesBetweenScriptGuessAndRecogniser) {
    struct Case {
        const char* text;
        std::optional<std::string> recognized;
        std::string expected;
    };
    const Case cases[] = {
        // kana and Hangul outrank whatever the recogniser says
        {"日本語を翻訳します", "zh-Hans", "ja"},
        {"한국어를 번역합니다", "ja", "ko"},
        // Han defers only to the other Han-writing languages
        {"保存", "zh-Hant", "zh-Hant"},
        {"保存", "ja", "ja"},
        {"保存", "ko", "ko"},
        {"保存", "fr", "zh-Hans"},
        {"保存", std::nullopt, "zh-Hans"},
        {"保存", "bg", "zh-Hans"},
        // Cyrillic: Ukrainian is believed, anything else stays Russian
        {"Привет мир", "uk", "uk"},
        {"Привет мир", "el", "ru"},
        {"Привет мир", "bg", "ru"},
        // Latin letters: the recogniser decides
        {"Nous devrions garder l'interface simple", "fr", "fr"},
        {"Hello", std::nullopt, "en"},
        {"مرحبا", "fr", "ar"},
        {"12345", std::nullopt, "unknown"},
        {"12345", "de", "de"},
        {"12345", "nb", "no"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectSourceLanguage(c.text, answering(c.recognized)), c.expected)
            << c.text << " / " << c.recognized.value_or("<none>");
}

// Nothing is set in the request, so all defaults show at once. The detected "en" differs from the
// default first language, which therefore becomes the target.
TEST(LanguageRouting, DefaultsAnEmptyRequest) {
    LanguageRouting routing = resolveLanguageRouting(BackendRequest{}, "Hello world, this is a test.");
    EXPECT_EQ(routing.sourceLanguagePreference, "auto");
    EXPECT_EQ(routing.targetLanguagePreference, "auto");
    EXPECT_EQ(routing.firstLanguage, "zh-Hans");
    EXPECT_EQ(routing.secondLanguage, "en");
    EXPECT_EQ(routing.commonLanguages, Languages{});
    EXPECT_EQ(routing.detectedSourceLanguage, "en");
    EXPECT_EQ(routing.resolvedTargetLanguage, "zh-Hans");
}

// The two languages must end up different, and on a collision the second gives way: it becomes
// English, or Simplified Chinese when the first is English. This also holds when the first is just
// a default, as in the row with an absent first and "zh-Hans" second. The two Chinese scripts are
// different languages here, so that pair stays as requested.
TEST(LanguageRouting, ResolvesFirstAndSecondLanguageCollisions) {
    struct Case {
        std::optional<std::string> first, second;
        std::string expectedFirst, expectedSecond;
    };
    // Spaces and line breaks around a code are trimmed before it is normalised, so " zh " works,
    // but letter case still counts and "EN" falls back to the default.
    const Case cases[] = {
        {"en", std::nullopt, "en", "zh-Hans"},
        {"ja", "ja", "ja", "en"},
        {"en", "en", "en", "zh-Hans"},
        {std::nullopt, "zh-Hans", "zh-Hans", "en"},
        {" zh ", std::nullopt, "zh-Hans", "en"},
        {"\nzh-CHS\t", std::nullopt, "zh-Hans", "en"},
        {"zh-CHT", "zh-Hans", "zh-Hant", "zh-Hans"},
        {"zh-TW", std::nullopt, "zh-Hans", "en"},
        {"EN", std::nullopt, "zh-Hans", "en"},
        {"auto", "auto", "zh-Hans", "en"},
        {"   ", "  ", "zh-Hans", "en"},
    };
    for (const auto& c : cases) {
        LanguageRouting routing = resolveLanguageRouting(languages(c.first, c.second), "Hello");
        EXPECT_EQ(routing.firstLanguage, c.expectedFirst) << c.first.value_or("<absent>");
        EXPECT_EQ(routing.secondLanguage, c.expectedSecond) << c.second.value_or("<absent>");
    }
}

TEST(LanguageRouting, DedupesCommonLanguagesInRequestOrder) {
    BackendRequest request = languages("zh-Hans", "en");
    // Of nine codes three remain. "klingon", "auto" and the empty code are not usable languages,
    // "en" is already the second language, "zh" normalises to the first, and the second "ja" is a
    // repeat. The first "ja" loses its leading space before it is compared.
    request.commonLanguages = Languages{" ja", "klingon", "en", "ja", "auto", "ko", "", "zh", "zh-Hant"};
    EXPECT_EQ(resolveLanguageRouting(request, "Hello").commonLanguages, (Languages{"ja", "ko", "zh-Hant"}));
}

// The text is English but the request says Japanese. The stated source is copied into the detected
// field, so later steps can read that field whichever way it was filled.
TEST(LanguageRouting, CopiesExplicitPreferencesWithoutDetection) {
    LanguageRouting routing = resolveLanguageRouting(languages("zh-Hans", "en", " ja ", "ko"), "Hello world");
    EXPECT_EQ(routing.sourceLanguagePreference, "ja");
    EXPECT_EQ(routing.detectedSourceLanguage, "ja");
    EXPECT_EQ(routing.targetLanguagePreference, "ko");
    EXPECT_EQ(routing.resolvedTargetLanguage, "ko");
}

// The target is the first language, unless the source already is that language, in which case it
// is the second. For this test the two Chinese scripts count as one: a "zh-Hant" source with
// "zh-Hans" first goes to "en", not to the other script. An "unknown" source goes to the first
// language.
TEST(LanguageRouting, ResolvesTheAutomaticTarget) {
    EXPECT_EQ(resolveAutoTargetLanguage("zh-Hans", "zh-Hans", "en"), "en");
    EXPECT_EQ(resolveAutoTargetLanguage("zh-Hant", "zh-Hans", "en"), "en");
    EXPECT_EQ(resolveAutoTargetLanguage("zh-Hans", "zh-Hant", "en"), "en");
    EXPECT_EQ(resolveAutoTargetLanguage("en", "zh-Hans", "en"), "zh-Hans");
    EXPECT_EQ(resolveAutoTargetLanguage("ja", "zh-Hans", "en"), "zh-Hans");
    EXPECT_EQ(resolveAutoTargetLanguage("unknown", "ja", "en"), "ja");
    EXPECT_EQ(resolveAutoTargetLanguage("ja", "en", "ja"), "en");
}

TEST(LanguageRouting, RoutesSampleSentencesAutomatically) {
    struct Case {
        const char* source;
        // A set, because more than one answer can be acceptable for a sentence. The traditional
        // Chinese one may be detected as either script, and both lead to the same target.
        std::set<std::string> detected;
        const char* target;
    };
    // Several rows need more than the script guess. "日本語" is written in Han characters alone and
    // would be guessed as Chinese, the French, German and Spanish rows would be guessed as
    // English, and the Ukrainian one as Russian. They pass only if a recogniser contributes its
    // answer.
    const Case cases[] = {
        {"Norvale 支持本地离线翻译", {"zh-Hans"}, "en"},
        {"保存", {"zh-Hans"}, "en"},
        {"澄帆譯支援離線翻譯", {"zh-Hans", "zh-Hant"}, "en"},
        {"Norvale supports offline translation", {"en"}, "zh-Hans"},
        {"Nous devrions garder l'interface simple", {"fr"}, "zh-Hans"},
        {"Die App unterstützt Offline-Übersetzung", {"de"}, "zh-Hans"},
        {"La aplicación admite traducción sin conexión", {"es"}, "zh-Hans"},
        {"日本語を翻訳します", {"ja"}, "zh-Hans"},
        {"日本語", {"ja"}, "zh-Hans"},
        {"한국어를 번역합니다", {"ko"}, "zh-Hans"},
        {"Привет мир", {"ru"}, "zh-Hans"},
        {"مرحبا بالعالم", {"ar"}, "zh-Hans"},
        {"हैलो दुनिया", {"hi"}, "zh-Hans"},
        {"สวัสดีโลก", {"th"}, "zh-Hans"},
        {"ｷｬﾝｾﾙ", {"ja"}, "zh-Hans"},
        {"Salve as alterações antes de fechar a janela.", {"pt"}, "zh-Hans"},
        {"Salva le modifiche prima di chiudere la finestra.", {"it"}, "zh-Hans"},
        {"Збережіть зміни перед закриттям вікна.", {"uk"}, "zh-Hans"},
        {"12345", {"unknown"}, "zh-Hans"},
    };
    for (const auto& c : cases) {
        LanguageRouting routing = resolveLanguageRouting(languages("zh-Hans", "en"), c.source);
        EXPECT_TRUE(c.detected.count(routing.detectedSourceLanguage))
            << c.source << " -> " << routing.detectedSourceLanguage;
        // Checked apart from the detection, so a wrong guess that still leads to the right target
        // is reported as a detection failure alone.
        EXPECT_EQ(routing.resolvedTargetLanguage, c.target) << c.source;
    }
}

TEST(LanguageRouting, RoutesBetweenOtherUserLanguages) {
    const char* english = "Save your changes before closing the window.";
    struct Case {
        const char* first;
        const char* second;
        const char* source;
        const char* target;
    };
    // In these rows the source is never the first language, so the first is the expected target,
    // whether the source is the second language or, like the Spanish text with German and English,
    // neither of the two. A default of Chinese slipping in would show up here.
    const Case cases[] = {
        {"en", "ja", "ウィンドウを閉じる前に変更を保存してください。", "en"},
        {"ja", "en", english, "ja"},
        {"ko", "en", english, "ko"},
        {"de", "en", "Guarda los cambios antes de cerrar la ventana.", "de"},
        {"es", "en", english, "es"},
        {"fr", "en", "Bitte speichern Sie die Änderungen vor dem Schließen.", "fr"},
        {"pt", "en", english, "pt"},
        {"zh-Hant", "en", english, "zh-Hant"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLanguageRouting(languages(c.first, c.second), c.source).resolvedTargetLanguage, c.target)
            << c.first << " " << c.source;
}

} // namespace
} // namespace norvale
