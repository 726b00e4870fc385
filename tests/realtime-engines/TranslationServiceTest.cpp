// The translation service's routing (cache, phrase dictionary, embedded model, provider), its
// per-tier cache with its limits, and the text tests it shares.
#include "realtime/engines/TranslationService.h"

#include "common/CancellationError.h"
#include "tests/realtime-engines/TranslationServiceFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::ScopedEnvironment;
using Tier = TranslationModelTier;

// Drives the service through translate, storeTranslation, cachedBlocks and the provider calls, and
// reads the effects from the cache counters, the log, the model's request count and the saved
// usage. makeService() without a setup gives the local route: cache, then dictionary, then
// embedded model, starting in the basic tier. With usableProviderSetup() the fixture's provider
// object comes first, and its translation and revision functions can be swapped to answer oddly or
// throw. The two text tests before the service tests need no fixture and pin the rules that the
// cache and the model answers depend on.
class TranslationServiceTest : public testing::TranslationServiceFixture {};

TEST(TranslationServiceTextTest, ContainsCJKOnlyInTheThreeHanBlocks) {
    // The code points sit on the block edges: U+3400 to U+4DBF, U+4E00 to U+9FFF and U+F900 to
    // U+FAFF are in, and their tested outer neighbours are out. Kana and Hangul do not count,
    // while one Han character in a Latin sentence is enough.
    const std::pair<const char*, bool> cases[] = {
        {"", false},       {"Hello", false},    {"\u33FF", false}, {"\u3400", true},
        {"\u4DBF", true},  {"\u4DC0", false},   {"\u4E00", true},  {"\u9FFF", true},
        {"\uA000", false}, {"\uF8FF", false},   {"\uF900", true},  {"\uFAFF", true},
        {"\uFB00", false}, {"ひらがな", false}, {"한국어", false}, {"abc 中 def", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(containsCJK(text), expected) << text;
}

TEST(TranslationServiceTextTest, AcceptsOnlyNonEmptyChangedAnswersThatDoNotEchoThePrompt) {
    // Both sides are trimmed before the comparison, so " Settings\n" equals "Settings" and is
    // refused. The last two rows do contain Chinese and differ from their source, but they repeat
    // the instruction sentence or the text tags of the prompt.
    const struct {
        const char* output;
        const char* source;
        bool expected;
    } cases[] = {
        {"设置", "Settings", true},
        {"  设置\n", " Settings ", true},
        {"", "Settings", false},
        {" \n", "Settings", false},
        {" Settings\n", "Settings", false},
        {"settings", "Settings", true}, // exact comparison: a change of case is a change
        {"仅返回中文翻译。", "Hello world", false},
        {"<NV_TEXT>你好</NV_TEXT>", "Hello", false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(isAcceptableTranslation(testCase.output, testCase.source), testCase.expected)
            << testCase.output << " / " << testCase.source;
}

TEST_F(TranslationServiceTest, BlankTextTranslatesToEmptyWithoutAnyEngine) {
    auto service = makeService();
    EXPECT_EQ(service->translate(" \n\t ", std::nullopt), "");
    // No start record means that the embedded model was not even launched for blank text.
    EXPECT_TRUE(sandbox.logRecords("start").empty());
}

TEST_F(TranslationServiceTest, AnswersExactDictionaryPhrasesAndCachesThem) {
    auto service = makeService();
    // The text is trimmed before the lookup, and the cache key is the trimmed form, as the next
    // line shows.
    EXPECT_EQ(service->translate("  Settings \n", std::nullopt), "设置");
    EXPECT_EQ(service->cachedTranslation("Settings", Tier::basic), "设置");
    // The answer is stored under the current tier alone, so the advanced tier still has nothing.
    EXPECT_FALSE(service->cachedTranslation("Settings", Tier::advanced));
    EXPECT_EQ(chatRequestCount(), 0u);

    // Not an exact key: the model translates it, and its answer is cached too.
    EXPECT_EQ(service->translate("Settings.", std::nullopt), "译Settings.");
    EXPECT_EQ(chatRequestCount(), 1u);
    // The same text again leaves the request count at 1, so this answer comes from the cache.
    EXPECT_EQ(service->translate("Settings.", std::nullopt), "译Settings.");
    EXPECT_EQ(chatRequestCount(), 1u);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 2u);
}

TEST_F(TranslationServiceTest, UnusableModelAnswerGivesTheTrimmedTextAndIsNotCached) {
    // Set before the service is made, so it is in place whenever the model starts. The model then
    // repeats its input, which the acceptance test refuses as unchanged.
    ScopedEnvironment echo("STAND_IN_LLAMA_ECHO", "1");
    auto service = makeService();
    // The caller still gets usable text, namely its own without the outer spaces, and the cache
    // stays empty so that a later call can try the model again.
    EXPECT_EQ(service->translate(" Good morning ", std::nullopt), "Good morning");
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u);
}

TEST_F(TranslationServiceTest, EngineFailureGivesTheTrimmedTextAndIsLoggedPlainly) {
    ScopedEnvironment overflow("STAND_IN_LLAMA_CONTEXT_ABOVE", "0");
    auto service = makeService();
    EXPECT_EQ(service->translate("Hi", std::nullopt), "Hi");
    // The search stops at the opening quote, which leaves the wording of the engine's error free.
    EXPECT_NE(logText().find("[translate] embedded_failed error=\""), std::string::npos);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u);
}

TEST_F(TranslationServiceTest, StoresNothingUnacceptable) {
    auto service = makeService();
    // Pairs are translation first, source second. The last one has a good translation but an empty
    // source, so it has no key to be stored under.
    const std::pair<const char*, const char*> refused[] = {
        {"Settings", "Settings"},
        {" Settings\n", "Settings"},
        {"", "Settings"},
        {"仅返回中文翻译。", "Settings"},
        {"设置", ""},
    };
    for (const auto& [translation, source] : refused)
        service->storeTranslation(translation, source, Tier::basic);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u);
    // The byte count is checked as well, since a refused entry must not leave its size behind.
    EXPECT_EQ(service->cachedByteCount(Tier::basic), 0u);
}

TEST_F(TranslationServiceTest, EvictsTheLeastRecentlyUsedEntryBeyond4000) {
    auto service = makeService();
    // Fills the tier exactly to its limit with k0 to k3999, k0 being the oldest.
    for (int index = 0; index < 4000; ++index)
        service->storeTranslation("译" + std::to_string(index), "k" + std::to_string(index), Tier::basic);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 4000u);
    // Reading counts as use. Without this lookup k0 would be the entry to go; with it, k1 is the
    // oldest.
    ASSERT_EQ(service->cachedTranslation("k0", Tier::basic), "译0"); // now the most recently used

    // The 4001st key pushes out one entry, k1, so the count stays at 4000 while k0 and k2 remain.
    service->storeTranslation("译新", "new", Tier::basic);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 4000u);
    EXPECT_EQ(service->cachedTranslation("k0", Tier::basic), "译0");
    EXPECT_FALSE(service->cachedTranslation("k1", Tier::basic));
    EXPECT_EQ(service->cachedTranslation("k2", Tier::basic), "译2");
    EXPECT_EQ(service->cachedEntryCount(Tier::advanced), 0u); // tiers are apart

    // Replacing an entry keeps the byte count exact.
    const std::size_t bytes = service->cachedByteCount(Tier::basic);
    // The key "new" stays, so only the value's size changes: 译新 has 6 bytes and 更长的译文 has 15,
    // which adds 9.
    service->storeTranslation("更长的译文", "new", Tier::basic);
    EXPECT_EQ(service->cachedByteCount(Tier::basic),
              bytes - std::string("译新").size() + std::string("更长的译文").size());
}

TEST_F(TranslationServiceTest, KeepsAtMostEightMebibytesPerTier) {
    auto service = makeService();
    // Takes 11 bytes, 5 for the key and 6 for the two characters, so the tier is not empty when
    // the large entries come.
    service->storeTranslation("译文", "small", Tier::basic);
    const std::size_t limit = TranslationService::maximumCachedTranslationBytesPerTier;

    // Key and value both count. "huge" has 4 bytes, so a value of limit - 3 makes limit + 1. Such
    // an entry is refused outright, and "small" is not evicted for it.
    service->storeTranslation(std::string(limit - 4 + 1, 'x'), "huge", Tier::basic); // one byte too many
    EXPECT_FALSE(service->cachedTranslation("huge", Tier::basic));
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 1u);

    // With 4 bytes for the key this entry fills the tier by itself, which is allowed, but nothing
    // else fits beside it.
    service->storeTranslation(std::string(limit - 4, 'x'), "huge", Tier::basic); // exactly the limit
    EXPECT_TRUE(service->cachedTranslation("huge", Tier::basic));
    EXPECT_FALSE(service->cachedTranslation("small", Tier::basic)); // evicted to make room
    EXPECT_EQ(service->cachedByteCount(Tier::basic), limit);
}

TEST_F(TranslationServiceTest, CachedAnswerWithoutChineseMakesNoBlock) {
    auto service = makeService();
    // Storing does not ask for Chinese in the translation; that condition applies later, when
    // blocks are made.
    service->storeTranslation("Parameters", "Options panel", Tier::basic);
    service->storeTranslation("选项面板", "Options", Tier::basic);
    EXPECT_EQ(service->cachedTranslation("Options panel", Tier::basic), "Parameters");

    const std::vector<OCRParagraph> paragraphs = {paragraph(" Options panel "), paragraph("  "), paragraph("Cancel"),
                                                  paragraph("Options"), paragraph("Unknown words")};
    // Of five paragraphs two give blocks. "Options panel" has a cached answer without Han
    // characters, the second is blank, and "Unknown words" has neither a cached nor a dictionary
    // answer; the model is not asked for it.
    const std::vector<TranslationBlock> blocks = service->cachedBlocks(paragraphs, replacingContext("取消", "作废"));
    ASSERT_EQ(blocks.size(), 2u);
    // The id joins the kind and the lowercased text. The dictionary's 取消 has become 作废 through the
    // context's replacement.
    EXPECT_EQ(blocks[0], makeTranslationBlock(paragraphs[2], "paragraph|cancel#0", "作废"));
    EXPECT_EQ(blocks[1].translatedText, "选项面板");
    EXPECT_EQ(blocks[1].id, "paragraph|options#0");
    // The cache holds the answer from before the replacement, so a context with other replacements
    // can still use it.
    EXPECT_EQ(service->cachedTranslation("Cancel", Tier::basic), "取消"); // the dictionary answer was cached
    EXPECT_EQ(chatRequestCount(), 0u);
}

TEST_F(TranslationServiceTest, ProviderIsUsableOnlyWithCompleteByokSettings) {
    // Every refusing row spoils one setting of the complete first row. A model name of white space
    // counts as missing, whereas a key of spaces is accepted.
    const struct {
        AIProviderAccessMode mode;
        const char* baseURL;
        const char* model;
        std::optional<std::string> key;
        bool expected;
    } cases[] = {
        {AIProviderAccessMode::byok, "https://api.example.com/v1", "m", "k", true},
        {AIProviderAccessMode::byok, "https://api.example.com/v1", "m", "   ", true}, // the key is not trimmed
        {AIProviderAccessMode::local, "https://api.example.com/v1", "m", "k", false},
        {AIProviderAccessMode::byok, "https://api.example.com/v1", "m", "", false},
        {AIProviderAccessMode::byok, "https://api.example.com/v1", "m", std::nullopt, false},
        {AIProviderAccessMode::byok, "https://api.example.com/v1", " \n", "k", false},
        {AIProviderAccessMode::byok, "  ", "m", "k", false},
        {AIProviderAccessMode::byok, "http://bad host/%zz", "m", "k", false},
    };
    for (const auto& testCase : cases) {
        TranslationService::Setup setup;
        setup.providerConfiguration.accessMode = testCase.mode;
        setup.providerConfiguration.baseURLString = testCase.baseURL;
        setup.providerConfiguration.modelName = testCase.model;
        setup.providerAPIKey = testCase.key;
        // An engine is supplied in every row, so a false result comes from the settings and not
        // from a lack of an engine.
        setup.providerEngine = provider;
        EXPECT_EQ(makeService(std::move(setup))->isProviderUsable(), testCase.expected)
            << testCase.baseURL << " / " << testCase.model << " / " << testCase.key.value_or("<none>");
    }
}

TEST_F(TranslationServiceTest, SwitchingToTheSameTierChangesAndLogsNothing) {
    auto service = makeService();
    service->setModelTier(Tier::basic);
    // The service already starts in the basic tier, so the call above must leave no line in the
    // log.
    EXPECT_EQ(logText().find("[translate] modelTier="), std::string::npos);

    service->setModelTier(Tier::advanced);
    EXPECT_EQ(service->modelTier(), Tier::advanced);
    EXPECT_NE(logText().find("[translate] modelTier=advanced"), std::string::npos);
    // A dictionary phrase is enough to show which tier's cache is written after the switch.
    service->translate("Settings", std::nullopt);
    EXPECT_TRUE(service->cachedTranslation("Settings", Tier::advanced));
    EXPECT_FALSE(service->cachedTranslation("Settings", Tier::basic));
}

TEST_F(TranslationServiceTest, UsableProviderTranslatesWithoutCacheOrDictionary) {
    auto service = makeService(usableProviderSetup());
    // "Settings" is a dictionary phrase, so the provider's prefix in the answer proves that the
    // dictionary was passed over. The provider receives the trimmed text.
    EXPECT_EQ(service->translate(" Settings ", std::nullopt), "供应商：Settings");
    EXPECT_EQ(provider->translationRequests, (std::vector<std::vector<std::string>>{{"Settings"}}));
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u);
    EXPECT_EQ(chatRequestCount(), 0u);

    const AIProviderUsageSnapshot usage = service->providerUsage();
    EXPECT_EQ(usage.translationRequests, 1);
    EXPECT_EQ(usage.failures, 0);
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), usage); // saved
}

TEST_F(TranslationServiceTest, ProviderAnsweringTheSourceGivesTheSourceWithoutTheEmbeddedModel) {
    // The provider answers with a map from source to translation; this one gives the source back
    // as its own translation.
    provider->translation = [](const std::vector<std::string>& texts) {
        return std::map<std::string, std::string>{{texts.front(), texts.front()}};
    };
    auto service = makeService(usableProviderSetup());
    // An unusable answer is not a failure: the source is returned and the embedded model is not
    // asked, unlike when the provider throws.
    EXPECT_EQ(service->translate("Good morning", std::nullopt), "Good morning");
    EXPECT_EQ(chatRequestCount(), 0u);
}

TEST_F(TranslationServiceTest, FailedProviderFallsBackToTheEmbeddedModelAndScrubsItsError) {
    provider->translation = [](const std::vector<std::string>&) -> std::map<std::string, std::string> {
        // The message carries a URL and a key so that the checks below can look for both.
        throw std::runtime_error("401 from https://api.example.com/v1/chat Authorization: Bearer sk-abcdefghijklmnop");
    };
    auto service = makeService(usableProviderSetup());
    EXPECT_EQ(service->translate("Good morning", std::nullopt), "译Good morning");
    EXPECT_EQ(chatRequestCount(), 1u);
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u); // a provider route never fills the cache

    const AIProviderUsageSnapshot usage = service->providerUsage();
    EXPECT_EQ(usage.translationRequests, 1);
    EXPECT_EQ(usage.failures, 1);
    EXPECT_EQ(usage.embeddedFallbackAttempts, 1);
    const std::string log = logText();
    EXPECT_NE(log.find("[translate] external_failed mode=byok error=\""), std::string::npos);
    // The log and the route description in the usage record are searched separately, since the
    // error could reach either of them.
    for (const char* secret : {"api.example.com", "sk-abcdefghijklmnop"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(usage.lastRouteDescription.find(secret), std::string::npos) << secret;
    }
}

TEST_F(TranslationServiceTest, CancelledProviderRequestIsNeitherCountedNorLogged) {
    std::stop_source stop;
    provider->translation = [&](const std::vector<std::string>&) -> std::map<std::string, std::string> {
        // Stopping and then throwing imitates a request that is cancelled while under way.
        stop.request_stop();
        throw CancellationError();
    };
    auto service = makeService(usableProviderSetup());
    EXPECT_FALSE(service->translateWithProvider({"Hello"}, std::nullopt, true, stop.get_token()));
    // Had the request been counted before its outcome was known, this would be 1. Nothing may be
    // written to the user defaults either, as the last check shows.
    EXPECT_EQ(service->providerUsage().translationRequests, 0);
    EXPECT_EQ(logText().find("external_failed"), std::string::npos);
    EXPECT_FALSE(defaults.value(AIProviderUsageSnapshot::userDefaultsKey));
}

TEST_F(TranslationServiceTest, RevisePassRunsOnlyWithAnActivePromptAndAUsableProvider) {
    // The pair 润色 to 修订 matches the provider's answer below, which still comes back with 润色: this
    // call does not apply replacements itself.
    TranslationContext context = replacingContext("润色", "修订");
    context.postProcessing.aiPromptEnabled = true;
    context.postProcessing.aiPrompt = "更自然";

    auto service = makeService(usableProviderSetup());
    // Blank text returns before the provider is asked; the list of revision requests below holds
    // just 你好.
    EXPECT_EQ(service->postProcessWithProvider(" \n", context), std::nullopt);
    EXPECT_EQ(service->postProcessWithProvider("你好", context), "你好（润色）");
    EXPECT_EQ(provider->revisionRequests, std::vector<std::string>{"你好"});
    EXPECT_EQ(service->providerUsage().postProcessingRequests, 1);

    // Changing the function after the service was made works because the service uses the
    // fixture's own provider object.
    provider->revision = [](const std::string&) -> std::string { throw std::runtime_error("token=abc123 refused"); };
    // A failed revision gives no value and does not turn to the embedded model for one, so the
    // caller has to keep the text it had.
    EXPECT_EQ(service->postProcessWithProvider("你好", context), std::nullopt);
    EXPECT_EQ(service->providerUsage().failures, 1);
    const std::string log = logText();
    // The logged size is in bytes: 你好 is two characters of three UTF-8 bytes each.
    EXPECT_NE(log.find("[postprocess] external chars=6"), std::string::npos);
    EXPECT_NE(log.find("[postprocess] external_failed mode=byok error=\""), std::string::npos);
    EXPECT_EQ(log.find("abc123"), std::string::npos);

    auto local = makeService();
    EXPECT_EQ(local->postProcessWithProvider("你好", context), std::nullopt);
}

} // namespace
} // namespace norvale
