// Provider and translation-context settings: JSON forms, the filled-in and required keys, the
// stored usage snapshot and the derived values.
#include "realtime/services/AIProviderSettings.h"
#include "realtime/services/TranslationContext.h"

#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norvale {
namespace {

// Checks which JSON the settings records accept and write, and how the usage snapshot is kept in a
// defaults file. Decoding gives a complete record or nothing; some types fill in absent keys,
// others refuse the record if one is missing. The snapshot shares its file with other settings, so
// saving must leave their keys alone, and loading turns unusable content into the default
// snapshot. This helper drops the error text, so the tests see only success or failure.
template <class T> std::optional<T> decoded(std::string_view text) {
    std::string error;
    return decodeJson<T>(text, error);
}

TEST(ProviderSettings, ConfigurationNeedsEveryKeyAndAKnownAccessMode) {
    AIProviderConfiguration configuration;
    // The exact text is compared, so the order of the keys is part of what is checked along with
    // the default values.
    EXPECT_EQ(encodeJson(configuration), R"({"accessMode":"local","providerName":"OpenAI Compatible",)"
                                         R"("baseURLString":"https://api.openai.com/v1","modelName":"gpt-4.1-mini"})");
    configuration.accessMode = AIProviderAccessMode::byok;
    EXPECT_EQ(decoded<AIProviderConfiguration>(encodeJson(configuration)), configuration);

    EXPECT_FALSE(decoded<AIProviderConfiguration>(R"({"accessMode":"local","providerName":"p","baseURLString":"u"})"));
    // The access mode is matched with its case: "BYOK" is refused although byok is a known mode.
    EXPECT_FALSE(decoded<AIProviderConfiguration>(
        R"({"accessMode":"BYOK","providerName":"p","baseURLString":"u","modelName":"m"})"));
    // A number where a string belongs is refused, not converted to text.
    EXPECT_FALSE(decoded<AIProviderConfiguration>(
        R"({"accessMode":"local","providerName":1,"baseURLString":"u","modelName":"m"})"));
}

TEST(ProviderSettings, BaseURLIsTheTrimmedAddressWhenItParses) {
    struct Case {
        const char* typed;
        std::optional<std::string> expected;
    };
    // Only white space at the ends is forgiven. A space inside the address, a broken percent
    // escape, a scheme that starts with a digit or a host outside ASCII gives no address, while a
    // valid "%20" is returned as typed and not decoded.
    for (const Case& c : std::vector<Case>{{" https://example.test/v1\n", "https://example.test/v1"},
                                           {"http://127.0.0.1:8080/v1?x=%20", "http://127.0.0.1:8080/v1?x=%20"},
                                           {" \n\t ", std::nullopt},
                                           {"", std::nullopt},
                                           {"https://example.test/my models", std::nullopt},
                                           {"https://example.test/%zz", std::nullopt},
                                           {"1http://example.test", std::nullopt},
                                           {"https://例子.test", std::nullopt}}) {
        AIProviderConfiguration configuration;
        configuration.baseURLString = c.typed;
        EXPECT_EQ(configuration.baseURL(), c.expected) << '"' << c.typed << '"';
    }
}

TEST(ProviderSettings, SnapshotWritesDatesAsSecondsSince2001AndLeavesAnAbsentDateOut) {
    AIProviderUsageSnapshot snapshot;
    std::string plain = encodeJson(snapshot);
    // An unset date leaves its key out altogether instead of writing null, and decoding must
    // accept that absence.
    EXPECT_EQ(plain.find("lastUpdatedAt"), std::string::npos);
    EXPECT_EQ(decoded<AIProviderUsageSnapshot>(plain), snapshot);

    snapshot.failures = 3;
    // 978307200 is the start of 2001 in Unix time, so one day later is stored as 86400.0.
    snapshot.lastUpdatedAt = Date::fromTimePoint(std::chrono::system_clock::from_time_t(978307200 + 86400));
    EXPECT_NE(encodeJson(snapshot).find(R"("lastUpdatedAt":86400.0)"), std::string::npos) << encodeJson(snapshot);
    EXPECT_EQ(decoded<AIProviderUsageSnapshot>(encodeJson(snapshot)), snapshot);

    // Apart from the date, the counters and the route description have no fill-in values when
    // decoding.
    EXPECT_FALSE(decoded<AIProviderUsageSnapshot>(R"({"translationRequests":1})"));
}

class StoredSnapshotTest : public ::testing::Test {
protected:
    // The Norvale folder does not exist when a test starts, so the first load also covers a store
    // that was never written.
    std::filesystem::path file() const { return std::filesystem::path(directory_.path()) / "Norvale/defaults.json"; }
    testing::TemporaryDirectory directory_;
};

TEST_F(StoredSnapshotTest, LoadsWhatAnOlderRunStoredAndFallsBackToTheDefault) {
    // The same object is used throughout, and its loads pick up what is written to the file
    // afterwards, so the content is not fixed at construction.
    UserDefaults defaults(file());
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), AIProviderUsageSnapshot{});

    // An output stream does not create folders; without this step it would fail to open and
    // silently write nothing.
    std::filesystem::create_directories(file().parent_path());
    // The tier key next to the snapshot is there to show later that saving keeps it. The temporary
    // stream closes at the end of the statement, so the text is on disk before it is loaded.
    std::ofstream(file()) << R"({"Norvale.realtimeModelTier":"advanced","Norvale.aiProviderUsageSnapshot":)"
                          << R"({"translationRequests":4,"postProcessingRequests":1,"scriptGenerationRequests":0,)"
                          << R"("connectionTestRequests":2,"failures":1,"embeddedFallbackAttempts":1,)"
                          << R"("approximateCharactersSent":120,"lastRouteDescription":"外部供应商"}})";
    AIProviderUsageSnapshot loaded = AIProviderUsageSnapshot::load(defaults);
    EXPECT_EQ(loaded.translationRequests, 4);
    EXPECT_EQ(loaded.approximateCharactersSent, 120);
    EXPECT_EQ(loaded.lastRouteDescription, "外部供应商");
    EXPECT_FALSE(loaded.lastUpdatedAt);

    loaded.lastUpdatedAt = Date{1.5};
    ASSERT_TRUE(loaded.save(defaults));
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), loaded);
    EXPECT_EQ(defaults.value("Norvale.realtimeModelTier"), Json("advanced")) << "other keys are kept";

    // A value of the wrong kind under the right key gives the default snapshot, and so does a file
    // that is not JSON at all.
    ASSERT_TRUE(defaults.setValue(AIProviderUsageSnapshot::userDefaultsKey, Json("not a snapshot")));
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), AIProviderUsageSnapshot{});
    std::ofstream(file()) << "not JSON at all";
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), AIProviderUsageSnapshot{});
}

TEST_F(StoredSnapshotTest, StandardStoreLivesInTheConfigurationFolder) {
    testing::ScopedEnvironment home("HOME", directory_.path());
    {
        testing::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(UserDefaults::standardFile(),
                  std::filesystem::path(directory_.path()) / ".config/Norvale/NorvaleRealtimeWindow.json");
    }
    // A relative XDG_CONFIG_HOME is ignored and the folder under HOME is used, as if the variable
    // were not set.
    testing::ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/folder");
    EXPECT_EQ(UserDefaults::standardFile(),
              std::filesystem::path(directory_.path()) / ".config/Norvale/NorvaleRealtimeWindow.json");
    // An absolute folder replaces the whole ".config" part. Only the path is worked out, so the
    // folder need not exist.
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/elsewhere");
    EXPECT_EQ(UserDefaults::standardFile(), "/elsewhere/Norvale/NorvaleRealtimeWindow.json");
}

TEST(TranslationContextSettings, SceneProfileWithOnlyANameGetsAFreshCustomIdAndEmptyFields) {
    auto first = decoded<TranslationSceneProfile>(R"({"name":"Games"})");
    // A null summary is treated like an absent one and becomes an empty string.
    auto second = decoded<TranslationSceneProfile>(R"({"name":"Games","summary":null})");
    ASSERT_TRUE(first && second);
    // "custom-" has 7 characters and a UUID with hyphens 36, which makes 43; the parse below
    // starts at position 7 for the same reason.
    EXPECT_EQ(first->id.size(), 43u);
    EXPECT_EQ(first->id.rfind("custom-", 0), 0u);
    EXPECT_TRUE(Uuid::parse(first->id.substr(7)));
    // The id is made anew at each decoding, so the same JSON without an id gives two different
    // profiles.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->summary, "");
    EXPECT_EQ(first->systemPrompt, "");
    EXPECT_TRUE(first->glossary.empty());
    EXPECT_TRUE(first->matchingHints.empty());
    EXPECT_FALSE(decoded<TranslationSceneProfile>(R"({"summary":"no name"})"));

    first->glossary.push_back({Uuid::random(), "HP", "生命值", ""});
    std::string text = encodeJson(*first);
    EXPECT_EQ(text.rfind(R"({"id":"custom-)", 0), 0u);
    EXPECT_NE(text.find(R"("glossary":[{"id":")"), std::string::npos);
    // Once written out, the id is read back and not replaced, which is what makes the round trip
    // equal.
    EXPECT_EQ(decoded<TranslationSceneProfile>(text), first);
}

TEST(TranslationContextSettings, GlossaryEntryFillsIdAndNoteButNeedsSourceAndTarget) {
    auto entry = decoded<GlossaryEntry>(R"({"source":"HP","target":"生命值"})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->note, "");
    // Decoding the same text again gives another id, so entries without a stored id cannot be
    // matched by it.
    EXPECT_NE(entry->id, decoded<GlossaryEntry>(R"({"source":"HP","target":"生命值"})")->id);
    EXPECT_FALSE(decoded<GlossaryEntry>(R"({"source":"HP"})"));

    auto lowerCase =
        decoded<GlossaryEntry>(R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","source":"a","target":"b","note":"n"})");
    ASSERT_TRUE(lowerCase);
    // An id is accepted in lower case but written in upper case, so the stored text can change
    // although the id is the same.
    EXPECT_EQ(encodeJson(*lowerCase),
              R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","source":"a","target":"b","note":"n"})");
    // An id that is present but malformed, here without hyphens, rejects the entry; only a missing
    // id is filled in.
    EXPECT_FALSE(decoded<GlossaryEntry>(R"({"id":"6f9619ff8b86d011b42d00cf4fc964ff","source":"a","target":"b"})"));
}

TEST(TranslationContextSettings, ReplacementAndPostProcessingNeedEveryKey) {
    // Source and target alone are not enough here, unlike for a glossary entry, which fills in its
    // own id.
    EXPECT_FALSE(decoded<KeywordReplacement>(R"({"source":"a","target":"b"})"));

    PostProcessingConfiguration configuration;
    // Stops the test before the element access below if the default list is not exactly one entry
    // long.
    ASSERT_EQ(configuration.replacements.size(), 1u);
    EXPECT_EQ(configuration.replacements[0].source, "澄帆翻译");
    EXPECT_EQ(configuration.scriptSource, "# 安全后处理脚本，每行一个命令\ntrim\nchinese_punctuation\n"
                                          "# replace 澄帆翻译 => 澄帆译");
    // Starting from a form that decodes and erasing one key ties the later failure to that key
    // alone.
    Json json = encodeJsonValue(configuration);
    EXPECT_EQ(decoded<PostProcessingConfiguration>(json.dump()), configuration);
    json.erase("scriptSource");
    EXPECT_FALSE(decoded<PostProcessingConfiguration>(json.dump()));
}

TEST(TranslationContextSettings, ActiveAIPromptNeedsTheSwitchAndANonBlankPrompt) {
    PostProcessingConfiguration configuration;
    EXPECT_FALSE(configuration.hasActiveAIPrompt());
    configuration.aiPromptEnabled = true;
    // Turning on the switch is enough because the default prompt is not blank.
    EXPECT_TRUE(configuration.hasActiveAIPrompt());
    // U+3000 is the ideographic space, which has to count as blank together with the ASCII white
    // space.
    configuration.aiPrompt = " \n\u3000";
    EXPECT_FALSE(configuration.hasActiveAIPrompt());
}

} // namespace
} // namespace norvale
