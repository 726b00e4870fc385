// Counting, describing, saving and logging requests to the user's own provider.
#include "realtime/engines/ProviderUsageRecord.h"

#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using Operation = ProviderUsageRecord::Operation;

constexpr Date fixedDate{800000000.5};

// translationRequests, postProcessingRequests, scriptGenerationRequests, connectionTestRequests,
// failures, embeddedFallbackAttempts, approximateCharactersSent.
using Counters = std::array<std::int64_t, 7>;

Counters counters(const AIProviderUsageSnapshot& snapshot) {
    return {snapshot.translationRequests,
            snapshot.postProcessingRequests,
            snapshot.scriptGenerationRequests,
            snapshot.connectionTestRequests,
            snapshot.failures,
            snapshot.embeddedFallbackAttempts,
            snapshot.approximateCharactersSent};
}

class ProviderUsageRecordTest : public ::testing::Test {
protected:
    fs::path folder() const { return fs::path(directory_.path()); }
    std::string logText() {
        EXPECT_TRUE(logger_.waitUntilWritten(std::chrono::seconds(5)));
        std::ifstream file(logger_.fileURL());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    AIProviderConfiguration byok() const {
        AIProviderConfiguration configuration;
        configuration.accessMode = AIProviderAccessMode::byok;
        configuration.modelName = " gpt-4.1-mini\n";
        return configuration;
    }

    testing::TemporaryDirectory directory_;
    UserDefaults defaults_{folder() / "config" / "NorvaleRealtimeWindow.json"};
    DebugLogger logger_{{folder() / "logs", true, false}};
    ProviderUsageRecord record_{defaults_, logger_, [] { return fixedDate; }};
};

TEST_F(ProviderUsageRecordTest, StartsFromTheDefaultSnapshotWhenNothingIsStored) {
    EXPECT_EQ(record_.snapshot(), AIProviderUsageSnapshot{});
    EXPECT_EQ(record_.snapshot().lastRouteDescription, "尚未调用外部供应商。");
}

TEST_F(ProviderUsageRecordTest, FailedTranslationWithFallbackCountsTheFallbackAndScrubsTheError) {
    record_.record(Operation::translation, {"Hello"}, byok(),
                   "HTTP 401 from https://api.example.com/v1 with Authorization: Bearer sk-secret1234567890abcdef",
                   true);
    const AIProviderUsageSnapshot snapshot = record_.snapshot();
    EXPECT_EQ(snapshot.translationRequests, 1);
    EXPECT_EQ(snapshot.failures, 1);
    EXPECT_EQ(snapshot.embeddedFallbackAttempts, 1);
    EXPECT_EQ(snapshot.approximateCharactersSent, 5);
    EXPECT_EQ(snapshot.lastUpdatedAt, fixedDate);
    EXPECT_TRUE(
        snapshot.lastRouteDescription.starts_with("翻译：BYOK · OpenAI Compatible / gpt-4.1-mini · 失败 · HTTP 401"))
        << snapshot.lastRouteDescription;
    EXPECT_EQ(snapshot.lastRouteDescription.find("sk-secret"), std::string::npos);
    EXPECT_EQ(snapshot.lastRouteDescription.find("api.example.com"), std::string::npos);
    EXPECT_NE(logText().find("[provider-usage] op=translation requests=1 chars=5 success=false fallback=true"),
              std::string::npos);

    std::ifstream stored(defaults_.file());
    std::stringstream storedText;
    storedText << stored.rdbuf();
    EXPECT_EQ(storedText.str().find("sk-secret"), std::string::npos);
}

TEST_F(ProviderUsageRecordTest, CountsEachCaseAsTheTableSays) {
    struct RecordCase {
        Operation operation;
        std::vector<std::string> texts;
        std::optional<std::string> failure;
        bool fallback;
        Counters expected;
        const char* logLine;
    };
    const RecordCase cases[] = {
        {Operation::postProcessing,
         {"你好吗"},
         std::nullopt,
         true,
         {0, 1, 0, 0, 0, 0, 3},
         "op=postProcessing requests=1 chars=3 success=true fallback=false"},
        {Operation::postProcessing,
         {"ab"},
         "timed out",
         true,
         {0, 1, 0, 0, 1, 0, 2},
         "op=postProcessing requests=1 chars=2 success=false fallback=false"},
        {Operation::translation,
         {"a", "👍🏽b", "c"},
         std::nullopt,
         true,
         {3, 0, 0, 0, 0, 0, 4},
         "op=translation requests=3 chars=4 success=true fallback=false"},
        {Operation::translation,
         {"a", "b"},
         "refused",
         false,
         {2, 0, 0, 0, 2, 0, 2},
         "op=translation requests=2 chars=2 success=false fallback=false"},
        {Operation::translation,
         {},
         "refused",
         true,
         {1, 0, 0, 0, 1, 1, 0},
         "op=translation requests=0 chars=0 success=false fallback=true"},
    };
    for (const RecordCase& example : cases) {
        testing::TemporaryDirectory directory;
        UserDefaults defaults(fs::path(directory.path()) / "defaults.json");
        DebugLogger logger({fs::path(directory.path()) / "logs", true, false});
        ProviderUsageRecord record(defaults, logger, [] { return fixedDate; });
        record.record(example.operation, example.texts, byok(), example.failure, example.fallback);

        EXPECT_EQ(counters(record.snapshot()), example.expected) << example.logLine;
        ASSERT_TRUE(logger.waitUntilWritten(std::chrono::seconds(5)));
        std::ifstream file(logger.fileURL());
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find(example.logLine), std::string::npos) << text.str();
    }
}

TEST_F(ProviderUsageRecordTest, RouteLineEndsInTheOutcome) {
    AIProviderConfiguration local;
    local.providerName = "My Provider";
    record_.record(Operation::postProcessing, {"x"}, local, std::nullopt);
    EXPECT_EQ(record_.snapshot().lastRouteDescription, "AI 后处理：本机模型 · My Provider / gpt-4.1-mini · 成功");

    record_.record(Operation::translation, {"x"}, byok(), std::string());
    EXPECT_EQ(record_.snapshot().lastRouteDescription,
              "翻译：BYOK · OpenAI Compatible / gpt-4.1-mini · 失败 · unknown_error");
}

TEST_F(ProviderUsageRecordTest, SavesEveryUpdateAndANewRecordContinuesFromIt) {
    record_.record(Operation::translation, {"one", "two"}, byok(), std::nullopt);
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults_), record_.snapshot());

    ProviderUsageRecord next(defaults_, logger_, [] { return Date{1}; });
    EXPECT_EQ(next.snapshot(), record_.snapshot());
    next.record(Operation::postProcessing, {"three"}, byok(), std::nullopt);
    const AIProviderUsageSnapshot stored = AIProviderUsageSnapshot::load(defaults_);
    EXPECT_EQ(stored.translationRequests, 2);
    EXPECT_EQ(stored.postProcessingRequests, 1);
    EXPECT_EQ(stored.approximateCharactersSent, 11);
    EXPECT_EQ(stored.lastUpdatedAt, Date{1});
}

TEST_F(ProviderUsageRecordTest, KeepsCountingInMemoryWhenTheStoreCannotBeWritten) {
    std::ofstream(folder() / "blocker") << "a file where a folder should be";
    UserDefaults unwritable(folder() / "blocker" / "defaults.json");
    ProviderUsageRecord record(unwritable, logger_, [] { return fixedDate; });
    record.record(Operation::translation, {"a"}, byok(), std::nullopt);
    EXPECT_EQ(record.snapshot().translationRequests, 1);
    EXPECT_EQ(AIProviderUsageSnapshot::load(unwritable), AIProviderUsageSnapshot{});
}

TEST_F(ProviderUsageRecordTest, RecordsConcurrentRequestsOneAfterTheOther) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([this] {
            for (int request = 0; request < 25; ++request)
                record_.record(Operation::translation, {"ab"}, byok(), std::nullopt);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(record_.snapshot().translationRequests, 100);
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults_).approximateCharactersSent, 200);
}

} // namespace
} // namespace norvale
