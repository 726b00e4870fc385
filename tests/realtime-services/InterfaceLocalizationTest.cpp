// The interface language: language choice, the shipped string tables, lookups and re-localisation.
#include "realtime/services/InterfaceLocalization.h"

#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace norvale {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Checks the way from a locale identifier to a displayed text: the identifier is reduced to a
// language folder code, the code picks a table inside a bundle, and a lookup in that table falls
// back to the key itself. The shipped tables are read from the source tree, while small bundles
// written to a temporary folder supply the missing and unparsable cases. The current bundle is
// state that the tests share, so a test that replaces it first creates a guard that puts the old
// one back.
const std::filesystem::path shippedBundle =
    std::filesystem::path(NORVALE_SOURCE_DIR) / "resources" / "NorvaleNative_NorvaleRealtimeWindow.bundle";

// Puts the current bundle back when a test is done with it.
class CurrentBundleGuard {
public:
    // Saves whatever is current at construction, so the guard has to be created before the test's
    // first call of setCurrentUIBundle.
    CurrentBundleGuard() : saved_(currentUIBundle()) {}
    ~CurrentBundleGuard() { setCurrentUIBundle(saved_); }

private:
    std::shared_ptr<const UIBundle> saved_;
};

TEST(InterfaceLocalization, ChoosesTheLanguageFolderForALocaleIdentifier) {
    // Case and separator do not matter, and an explicit script beats the region: "zh-Hant-CN"
    // stays Traditional although CN alone gives Simplified. The language part must match as a
    // whole, so "desk" and "jav" do not count as "de" and "ja" and end at "en".
    const std::pair<std::string, std::string> cases[] = {
        {"zh_HK", "zh-Hant"},   {"zh-Hant-CN", "zh-Hant"},
        {"zh-TW", "zh-Hant"},   {"zh_MO", "zh-Hant"},
        {"zh-CN", "zh-Hans"},   {"zh", "zh-Hans"},
        {"ZH-hans", "zh-Hans"}, {"pt-PT", "pt-BR"},
        {"pt", "pt-BR"},        {"en-GB", "en"},
        {"ko", "ko"},           {"ja-JP", "ja"},
        {"de-at", "de"},        {"desk", "en"},
        {"sv-SE", "en"},        {"", "en"},
        {"fr_CA", "fr"},        {"es-419", "es"},
        {"jav", "en"},
    };
    for (const auto& [identifier, code] : cases)
        EXPECT_EQ(uiLanguageCode(identifier), code) << identifier;
}

TEST(InterfaceLocalization, EnvironmentChoiceWinsEvenWhenEmpty) {
    // Stays set beneath the two blocks below, so an empty NORVALE_UI_LOCALE that was treated as
    // unset would show up as "ja_JP".
    ScopedEnvironment languages("LANGUAGE", "ja_JP");
    {
        ScopedEnvironment chosen("NORVALE_UI_LOCALE", "");
        EXPECT_EQ(initialUILocaleIdentifier(), "");
        EXPECT_EQ(uiLanguageCode(initialUILocaleIdentifier()), "en");
    }
    {
        ScopedEnvironment chosen("NORVALE_UI_LOCALE", "ko-KR");
        EXPECT_EQ(initialUILocaleIdentifier(), "ko-KR");
    }
    // From here on the settings share the test's scope and pile up: each one removes or replaces
    // the source that won before, which exposes the next in line.
    ScopedEnvironment unset("NORVALE_UI_LOCALE", std::nullopt);
    EXPECT_EQ(initialUILocaleIdentifier(), "ja_JP");
    ScopedEnvironment noLanguages("LANGUAGE", std::nullopt);
    // The codeset and the modifier are cut off, so "de_DE.UTF-8@euro" leaves "de_DE".
    ScopedEnvironment all("LC_ALL", "de_DE.UTF-8@euro");
    EXPECT_EQ(initialUILocaleIdentifier(), "de_DE");
    // "C" names no language, so English is chosen instead of passing the letter on.
    ScopedEnvironment posix("LC_ALL", "C");
    EXPECT_EQ(initialUILocaleIdentifier(), "en");
}

TEST(InterfaceLocalization, EveryShippedTableParsesAndHoldsEveryKey) {
    // The Simplified Chinese table is the reference for the keys of all the others, so the test
    // stops here if it cannot be read.
    std::optional<LocalizationTable> chinese = uiLocalizationBundle("zh-Hans", shippedBundle)->table();
    ASSERT_TRUE(chinese);
    // A key added to or removed from the tables needs this number changed too.
    EXPECT_EQ(chinese->size(), 26u);
    for (std::string code : {"zh-Hans", "zh-Hant", "pt-BR", "en", "ja", "ko", "de", "es", "fr"}) {
        std::shared_ptr<const UIBundle> bundle = uiLocalizationBundle(code, shippedBundle);
        EXPECT_EQ(bundle->languageCode(), code);
        ASSERT_TRUE(bundle->table()) << code;
        std::set<std::string> keys;
        for (const auto& [key, value] : *bundle->table()) {
            keys.insert(key);
            EXPECT_FALSE(value.empty()) << code << " " << key;
            // A number placeholder must be in both key and translation or in neither; otherwise
            // the number would have no place in the text, or a bare "%d" would remain.
            EXPECT_EQ(key.find("%d") != std::string::npos, value.find("%d") != std::string::npos) << code << key;
        }
        std::set<std::string> expected;
        for (const auto& entry : *chinese)
            expected.insert(entry.first);
        // Comparing whole sets reports a key that is missing from a translation as well as one
        // that only the translation has.
        EXPECT_EQ(keys, expected) << code;
    }
    EXPECT_EQ(uiLocalizationBundle("en-US", shippedBundle)->localizedString("已暂停", "已暂停"), "Paused");
}

TEST(InterfaceLocalization, MissingKeysAndMissingTablesGiveTheKeyBack) {
    CurrentBundleGuard guard;
    setCurrentUIBundle(uiLocalizationBundle("en", shippedBundle));
    // The second argument does not affect the result here: the table's own value comes back.
    EXPECT_EQ(localizedString("继续观察中", "Realtime window is watching screen content"), "Watching");
    EXPECT_EQ(localizedString("没有这个文字"), "没有这个文字");

    TemporaryDirectory folder;
    std::filesystem::path bundle = std::filesystem::path(folder.path()) / "tables.bundle";
    std::filesystem::create_directories(bundle / "zh-hans.lproj");
    std::filesystem::create_directories(bundle / "ja.lproj");
    std::ofstream(bundle / "zh-hans.lproj" / "Localizable.strings") << "\"已暂停\" = \"暂停了\";\n";
    // The missing closing quote spoils the whole table, so the lookup below gets the key back and
    // no partial text.
    std::ofstream(bundle / "ja.lproj" / "Localizable.strings") << "\"已暂停\" = \"unterminated;\n";

    // A folder found under the lower-cased code.
    EXPECT_EQ(uiLocalizationBundle("zh-CN", bundle)->localizedString("已暂停", "已暂停"), "暂停了");
    // A table that does not parse, no folder for the language, no resource bundle at all.
    for (const std::shared_ptr<const UIBundle>& empty :
         {uiLocalizationBundle("ja", bundle), uiLocalizationBundle("fr", bundle), uiLocalizationBundle("fr", {})}) {
        EXPECT_FALSE(empty->table());
        setCurrentUIBundle(empty);
        EXPECT_EQ(localizedString("已暂停"), "已暂停");
    }
    // With no folder for the language the bundle reports an empty code, not the "fr" that was
    // asked for.
    EXPECT_EQ(uiLocalizationBundle("fr", bundle)->languageCode(), "");
}

TEST(InterfaceLocalization, RelocalizesAStatusTextFoundInTheOldTable) {
    CurrentBundleGuard guard;
    std::shared_ptr<const UIBundle> english = uiLocalizationBundle("en", shippedBundle);
    setCurrentUIBundle(uiLocalizationBundle("ja", shippedBundle));
    // The old table is searched by value to recover the key, which is then looked up in the
    // current bundle: "Watching" leads to "继续观察中" and from there to the Japanese text.
    EXPECT_EQ(relocalizedStatusText("Watching", *english), "画面を監視中");
    // A text with its number already filled in equals no stored value, so it is returned
    // unchanged.
    EXPECT_EQ(relocalizedStatusText("Done 3", *english), "Done 3");
    EXPECT_EQ(relocalizedStatusText("Watching", *uiLocalizationBundle("fr", {})), "Watching");

    // From the Chinese source texts, which the Simplified Chinese table holds as its own values.
    setCurrentUIBundle(english);
    EXPECT_EQ(relocalizedStatusText("已暂停", *uiLocalizationBundle("zh-Hans", shippedBundle)), "Paused");
}

TEST(InterfaceLocalization, ParsesStringTables) {
    std::optional<LocalizationTable> table = parseStringsTable("\xEF\xBB\xBF/* header */\n"
                                                               "// line comment\n"
                                                               "\"a\\\"b\" = \"line\\nnext\\t\\\\\";\n"
                                                               "bare.word = \"\\u00e9\\U4E2D\\ud83d\\ude00\";\n"
                                                               "\"a\\\"b\"=\"later wins\";");
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (LocalizationTable{{"a\"b", "later wins"}, {"bare.word", "é中😀"}}));
    // Empty input is a valid table without entries, which differs from the missing result of a
    // failed parse.
    EXPECT_EQ(parseStringsTable(""), LocalizationTable{});

    for (std::string_view broken : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = ;", "/* open", "\"a\" = \"\\ud800\";",
                                    "\"a\" = \"\\u12\";", "\"a\" = \"\xff\";", "= \"b\";", "\"a\" = \"b"})
        EXPECT_FALSE(parseStringsTable(broken)) << broken;
}

} // namespace
} // namespace norvale
