// The realtime window's usage reporting against a loopback ingestion server, and error-text redaction.
#include "realtime/services/AnalyticsService.h"
#include "realtime/services/RedactedErrorText.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// A clock the test moves by hand.
struct ManualClock {
    // Shared with the functions handed out by function(): each holds a copy of the pointer, so
    // advance() also moves the time seen by a service that already took its clock. It is also why
    // advance() can be const.
    std::shared_ptr<std::chrono::system_clock::time_point> time =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    AnalyticsService::Clock function() const {
        return [time = time] { return *time; };
    }
    void advance(std::chrono::seconds seconds) const { *time += seconds; }
};

class AnalyticsServiceTest : public ::testing::Test {
protected:
    // Points the client at the loopback server and gives it the manual clock. Compression is off
    // because uploadedEvents() parses the stored request bodies directly as JSON.
    AnalyticsService::Settings settings(bool reportingEnabled = true) const {
        AnalyticsService::Settings settings;
        settings.reportingEnabled = reportingEnabled;
        settings.client.token = "test-token";
        settings.client.ingestionURL = server_.url();
        settings.client.gzipUploads = false;
        settings.now = clock_.function();
        return settings;
    }

    // The events uploaded so far, waiting (at most 10 s) until there are `expected`.
    std::vector<nlohmann::json> uploadedEvents(std::size_t expected) const {
        std::vector<nlohmann::json> events;
        // The deadline uses the real steady clock, because uploads take real time and the manual
        // clock would stand still here.
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            // Each round reads the server's whole request list again, so events from the previous
            // round must go or they would be counted twice.
            events.clear();
            // One request body is an array that may hold several events, and a request without a
            // body counts as an empty array. The number of requests therefore says nothing about
            // the number of events.
            for (const nlohmann::json& request : server_.requests())
                for (const nlohmann::json& event : nlohmann::json::parse(request.value("body", std::string("[]"))))
                    events.push_back(event);
            if (events.size() >= expected)
                break;
            std::this_thread::sleep_for(20ms);
        }
        // After the deadline this returns whatever has arrived, so callers check the size before
        // they use an index.
        return events;
    }

    // The order of these members matters: the directory must exist before HOME is pointed at it,
    // and on teardown HOME is restored before the directory goes. The server has to be up before
    // settings() asks for its address.
    testing::TemporaryDirectory home_;
    testing::ScopedEnvironment scopedHome_{"HOME", home_.path()};
    LoopbackServer server_{LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}})};
    ManualClock clock_;
};

TEST_F(AnalyticsServiceTest, FirstTranslationIsSentAtOnceAndTheRestOnlyInTheForcedSummary) {
    AnalyticsService service(settings());
    service.start();
    ASSERT_TRUE(service.isInitialized());
    // The three translations fall at 0, 30 and 50 s, inside the 120 s interval, so the later two
    // stay in the counters until the forced flush.
    service.recordTranslation(ProductMode::realtimeWindow, std::nullopt, 12);
    clock_.advance(30s);
    service.recordTranslation(ProductMode::realtimeWindow, std::nullopt, 30);
    clock_.advance(20s);
    service.recordTranslation(ProductMode::realtimeWindow, std::nullopt, 400);
    service.flushTranslationSummary(true);
    service.flush();

    // One event for the first translation plus one summary for each of the two buckets in use.
    std::vector<nlohmann::json> events = uploadedEvents(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event"], "translation_completed");
    const nlohmann::json& first = events[0]["properties"];
    EXPECT_EQ(first["mode"], "realtimeWindow");
    // No trigger was passed, so the mode's name is reported in its place.
    EXPECT_EQ(first["trigger"], "realtimeWindow");
    EXPECT_EQ(first["source_character_bucket"], "0_39");
    EXPECT_EQ(first["result_count"], 1);
    EXPECT_EQ(first["has_byok_service"], false);
    EXPECT_EQ(first["analytics_schema_version"], "pmf_v1");

    // Keyed by bucket so that the checks do not depend on the order in which the summaries were
    // sent.
    std::map<std::string, nlohmann::json> summaries;
    for (std::size_t index = 1; index < events.size(); ++index) {
        EXPECT_EQ(events[index]["event"], "translation_usage_summary");
        summaries[events[index]["properties"]["source_character_bucket"]] = events[index]["properties"];
    }
    // Checked before the lookups below, because operator[] would insert an empty entry for a
    // missing bucket.
    ASSERT_EQ(summaries.count("0_39"), 1u);
    ASSERT_EQ(summaries.count("400_plus"), 1u);
    // Lengths 12 and 30 share this bucket. The count includes the first translation, although that
    // was already sent as an event of its own.
    EXPECT_EQ(summaries["0_39"]["translation_count"], 2);
    EXPECT_EQ(summaries["400_plus"]["translation_count"], 1);
    EXPECT_EQ(summaries["0_39"]["summary_interval_seconds"], 120);
    EXPECT_FALSE(summaries["0_39"].contains("result_count"));
}

TEST_F(AnalyticsServiceTest, SummaryIsSentUnforcedOnceTwoMinutesHavePassed) {
    AnalyticsService service(settings());
    service.start();
    service.recordTranslation(ProductMode::selection, QuickTranslationTrigger::clipboard, 50);
    // One second more than the summary interval of 120 s, so the next recorded translation
    // triggers the summary by itself.
    clock_.advance(121s);
    service.recordTranslation(ProductMode::selection, QuickTranslationTrigger::clipboard, 60);
    service.flushTranslationSummary(true); // nothing left to send
    service.flush();

    std::vector<nlohmann::json> events = uploadedEvents(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["event"], "translation_usage_summary");
    EXPECT_EQ(events[1]["properties"]["trigger"], "clipboard");
    // The translation that triggers the summary is already counted in it. Lengths 50 and 60 both
    // fall into 40_119, so one summary covers them.
    EXPECT_EQ(events[1]["properties"]["translation_count"], 2);
}

TEST_F(AnalyticsServiceTest, NothingIsCountedOrSentWithoutReporting) {
    AnalyticsService service(settings(false));
    service.start();
    EXPECT_FALSE(service.isInitialized());
    service.recordTranslation(ProductMode::realtimeWindow, std::nullopt, 10);
    service.flushTranslationSummary(true);
    service.flush();
    // Absence cannot be polled for, so this allows some real time in which an unwanted upload
    // would reach the server.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(AnalyticsServiceSettings, DevelopmentBuildReportsOnlyWhenAllowed) {
    // The spaces, the line break and the capital letter show that this switch is read leniently,
    // unlike the debug log's, which accepts the exact value 1 and nothing around it.
    testing::ScopedEnvironment devBuild("NORVALE_DEV_BUILD", " Yes \n");
    {
        // Limited to the inner block, so that the variable is back to its earlier state before the
        // second half sets it to "on".
        testing::ScopedEnvironment allowed("NORVALE_DEV_ANALYTICS", std::nullopt);
        EXPECT_FALSE(AnalyticsService::settingsFromEnvironment().reportingEnabled);
    }
    testing::ScopedEnvironment allowed("NORVALE_DEV_ANALYTICS", "on");
    EXPECT_TRUE(AnalyticsService::settingsFromEnvironment().reportingEnabled);
}

TEST(AnalyticsServiceSettings, SourceCharacterBuckets) {
    // Takes the values on both sides of each limit: 39 and 40, 119 and 120, 399 and 400.
    for (auto [count, bucket] : std::vector<std::pair<std::int64_t, const char*>>{{1, "0_39"},
                                                                                  {39, "0_39"},
                                                                                  {40, "40_119"},
                                                                                  {119, "40_119"},
                                                                                  {120, "120_399"},
                                                                                  {399, "120_399"},
                                                                                  {400, "400_plus"}}) {
        EXPECT_EQ(AnalyticsService::sourceBucket(count), bucket) << count;
    }
}

TEST(RedactedErrorText, ScrubsAddressesSecretsAndPaths) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The rows fix where a replacement ends: a URL at the semicolon, a secret at a full-width
    // comma or a space, a path at a space. A label such as api_key stays readable and its
    // separator becomes an equals sign. After Authorization the scheme and the key vanish
    // together, leaving one marker. A slash with a single component is not taken for a path, and
    // text that is empty after trimming becomes unknown_error.
    for (const Case& c : std::vector<Case>{
             {" \n\t", "unknown_error"},
             {"failed at https://api.example.test/v1/chat?key=abc; retry", "failed at [url]; retry"},
             {"HTTP://example.test/x", "[url]"},
             {"Authorization: Bearer sk-123456", "authorization=[redacted]"},
             {"sent Bearer abc.def", "sent bearer [redacted]"},
             {"api_key=sk-999，请检查", "api_key=[redacted]，请检查"},
             {"Token: xyz (expired)", "Token=[redacted] (expired)"},
             {"cannot open /home/user/models/a.gguf now", "cannot open [path] now"},
             {"cannot open /Users/someone/Library/x", "cannot open [path]"},
             {"file C:\\models\\a.gguf missing", "file [path] missing"},
             {"one /component only", "one /component only"},
             {"line one\n\n  line two", "line one line two"},
         }) {
        EXPECT_EQ(redactedErrorText(c.text, 120), c.expected) << c.text;
    }
}

TEST(RedactedErrorText, CutsToTheLimitWithAnEllipsis) {
    std::string text(200, 'a');
    std::string cut = redactedErrorText(text, 120);
    // The ellipsis counts towards the limit: 119 letters and one ellipsis make 120. A text of
    // exactly 120 stays whole.
    EXPECT_EQ(cut, std::string(119, 'a') + "…");
    EXPECT_EQ(redactedErrorText(std::string(120, 'a'), 120), std::string(120, 'a'));
    // The limit counts characters, not UTF-8 bytes: of four characters of three bytes each, two
    // remain before the ellipsis.
    EXPECT_EQ(redactedErrorText("错误信息", 3), "错误…");
    EXPECT_EQ(redactedErrorText("abc", 1), "…");
    // Even a limit of 0 yields the ellipsis, so here the result is longer than the limit.
    EXPECT_EQ(redactedErrorText("abc", 0), "…");
}

} // namespace
} // namespace norvale
