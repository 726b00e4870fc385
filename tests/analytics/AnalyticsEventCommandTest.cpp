// The "track_analytics_event" command: which events pass, which properties travel, how the run answers.
#include "backend/analytics/AnalyticsEventCommand.h"
#include "common/BuildSettings.h"
#include "tests/analytics/AnalyticsTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace norvale {
namespace {

using testing::LoopbackServer;
using testing::ProcessOptions;
using testing::ProcessResult;

// The lists decide what may leave the machine, so they are pinned here: adding an event or one of
// the checked properties has to be a deliberate change in both places.
TEST(AnalyticsEventCommand, AllowsSixEventsEachWithItsOwnProperties) {
    EXPECT_EQ(allowedAnalyticsEvents(),
              (std::set<std::string>{"app_launched", "onboarding_completed", "translation_completed",
                                     "translation_usage_summary", "translation_result_action",
                                     "translation_configuration_changed"}));
    EXPECT_EQ(allowedAnalyticsProperties().at("onboarding_completed"),
              (std::set<std::string>{"clipboard_permission_granted", "accessibility_permission_granted",
                                     "screen_recording_granted", "permissions_granted_count"}));
    // Only the number of names is checked for this event, so swapping one name for another would
    // pass.
    EXPECT_EQ(allowedAnalyticsProperties().at("translation_configuration_changed").size(), 13u);
}

// Keys are matched exactly, so "Mode" is dropped while "mode" stays. Values keep their type: the
// string "3" is not turned into a number.
TEST(AnalyticsEventCommand, FilteringKeepsOnlyAllowedKeysWithTheirValuesUnchanged) {
    std::map<std::string, AnalyticsPropertyValue> properties{
        {"has_byok_service", {true}},
        {"result_count", {std::int64_t{3}}},
        {"engine_count", {2.5}},
        {"mode", {std::string("3")}},
        {"Mode", {std::string("upper-case key")}},
        {"history_count", {std::int64_t{7}}}, // allowed for another event only
        {"source_text", {std::string("never sent")}},
    };
    AnalyticsProperties expected{{"has_byok_service", true},
                                 {"result_count", std::int64_t{3}},
                                 {"engine_count", 2.5},
                                 {"mode", std::string("3")}};
    EXPECT_EQ(filteredAnalyticsProperties("translation_completed", properties), expected);
    EXPECT_EQ(filteredAnalyticsProperties("translation_completed", {{"source_text", {std::string("x")}}}),
              AnalyticsProperties{});
    // An unknown event gives an empty map and no exception, although every key here might be
    // allowed elsewhere.
    EXPECT_EQ(filteredAnalyticsProperties("not_an_event", properties), AnalyticsProperties{});
}

// Runs the backend as a separate process with the request as one line of standard input. The
// program path can be replaced so that a test can start it from another folder.
ProcessResult runTrackCommand(const std::string& request, std::map<std::string, std::optional<std::string>> environment,
                              const std::string& program = testing::builtProgram("NorvaleBackend")) {
    ProcessOptions options;
    options.arguments = {"track_analytics_event"};
    options.standardInput = request + "\n";
    // No run of these tests may reach the real service: without a token the client sends nothing.
    environment.emplace("NORVALE_MIXPANEL_TOKEN", std::nullopt);
    // emplace leaves an existing key alone, so a case that sets NORVALE_DEV_BUILD to " YES " keeps
    // it, while the other cases get the variable removed whatever the machine running the tests
    // has set.
    environment.emplace("NORVALE_DEV_BUILD", std::nullopt);
    environment.emplace("NORVALE_DEV_ANALYTICS", std::nullopt);
    options.environment = std::move(environment);
    options.timeout = std::chrono::milliseconds(20000);
    return testing::runProcess(program, options);
}

// A missing, blank, unknown or differently cased name is refused, and so is a valid name in a
// development build unless development analytics is switched on. An unset switch and "0" both
// leave it off.
TEST(AnalyticsEventCommand, RefusedEventsAnswerFalseAtOnce) {
    struct Case {
        const char* request;
        std::map<std::string, std::optional<std::string>> environment;
    };
    const Case cases[] = {
        {R"({})", {}},
        {R"({"analyticsProperties":{"mode":"x"}})", {}},
        {R"({"analyticsEventName":"App_Launched"})", {}},
        {R"({"analyticsEventName":"TRANSLATION_COMPLETED"})", {}},
        {R"({"analyticsEventName":""})", {}},
        {R"({"analyticsEventName":" \n\t"})", {}},
        {R"({"analyticsEventName":"app_launched_extra"})", {}},
        {R"({"analyticsEventName":"app_launched"})", {{"NORVALE_DEV_BUILD", " YES "}}},
        {R"({"analyticsEventName":"app_launched"})", {{"NORVALE_DEV_BUILD", " YES "}, {"NORVALE_DEV_ANALYTICS", "0"}}},
    };
    for (const Case& c : cases) {
        ProcessResult result = runTrackCommand(c.request, c.environment);
        // A refusal is an ordinary answer: exit status 0 and nothing on standard error. Only a
        // malformed request ends with status 1.
        EXPECT_EQ(result.exitStatus, 0) << c.request << result.standardError;
        EXPECT_EQ(result.standardOutput, "{\"tracked\":false}\n") << c.request;
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(AnalyticsEventCommand, RunFromADebugBuildFolderIsRefused) {
    testing::TemporaryDirectory directory;
    for (const char* folder : {"src/.Build/Debug", "Norvale-Dev.app/Contents/MacOS"}) {
        std::filesystem::path link = std::filesystem::path(directory.path()) / folder / "NorvaleBackend";
        std::filesystem::create_directories(link.parent_path());
        // The link gives the program a development path without copying it. The event name is
        // valid and the switch is unset in these runs, so the path alone has to cause the refusal.
        std::filesystem::create_symlink(testing::builtProgram("NorvaleBackend"), link);
        ProcessResult result = runTrackCommand(R"({"analyticsEventName":"app_launched"})", {}, link.string());
        EXPECT_EQ(result.standardOutput, "{\"tracked\":false}\n") << folder << result.standardError;
    }
}

// "tracked" tells that the event was accepted, not that it was delivered: without a token nothing
// is sent and the answer is still true.
TEST(AnalyticsEventCommand, AllowedEventAnswersTrueWithoutAToken) {
    // Removing the environment variable is not enough here, because an absent token falls back to
    // the one built in.
    if (*build::analyticsProjectToken != '\0')
        GTEST_SKIP() << "this build carries a project token; the run would reach the real service";
    const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
        {R"({"analyticsEventName":" translation_completed\n","analyticsProperties":{"mode":"x"}})", {}},
        {R"({"analyticsEventName":"app_launched"})", {{"NORVALE_DEV_BUILD", "yes"}, {"NORVALE_DEV_ANALYTICS", "on"}}},
    };
    // The first request has a space and an escaped newline around the name, so the command must
    // trim before looking it up. The second shows that development analytics lifts the refusal of
    // a development build.
    for (const auto& [request, environment] : cases) {
        ProcessResult result = runTrackCommand(request, environment);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "{\"tracked\":true}\n") << request;
    }
}

// Properties may be booleans, numbers or strings. One value of another kind fails the whole
// request with no answer on standard output, instead of being dropped like a key that is not
// allowed.
TEST(AnalyticsEventCommand, PropertyValuesWithoutAnAnalyticsFormFailTheRequest) {
    for (const char* value : {"null", "[1]", R"({"a":1})"}) {
        // The value is pasted in as raw JSON, so null, an array and an object reach the parser as
        // such and not as strings.
        std::string request =
            std::string(R"({"analyticsEventName":"app_launched","analyticsProperties":{"mode":)") + value + "}}";
        ProcessResult result = runTrackCommand(request, {});
        EXPECT_EQ(result.exitStatus, 1) << value;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(result.standardError.empty());
    }
}

// In-process runs against a loopback ingestion server, with a test token and a private home folder.
class TrackedEventUpload : public ::testing::Test {
protected:
    // The order of these members matters: the folder must exist before HOME is pointed at it, and
    // since members are destroyed in reverse, HOME is restored before the folder is removed.
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment homeVariable{"HOME", home.path()};
    testing::ScopedEnvironment token{"NORVALE_MIXPANEL_TOKEN", "test-token"};
    testing::ScopedEnvironment developmentBuild{"NORVALE_DEV_BUILD", std::nullopt};
    testing::ScopedEnvironment developmentAnalytics{"NORVALE_DEV_ANALYTICS", std::nullopt};

    // Runs before the members are destroyed, also when an ASSERT has ended a test early, so the
    // shared uploading state does not carry over to the next test. Most tests have ended the
    // uploads themselves by then, so a second call must do no harm.
    void TearDown() override { endAnalyticsUploads(); }
};

TEST_F(TrackedEventUpload, ArrivesOnceWithTrimmedNameAllowedPropertiesAndSuperProperties) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}}));
    std::map<std::string, AnalyticsPropertyValue> properties{
        {"has_byok_service", {true}},
        {"result_count", {std::int64_t{3}}},
        {"engine_count", {2.5}},
        {"mode", {std::string("3")}},
        {"source_text", {std::string("not allowed")}},
        {"history_count", {std::int64_t{1}}},
    };
    EXPECT_TRUE(trackAnalyticsEvent(" translation_completed\n", properties, server.url()));
    // Ends the uploads before the requests are read, so the count below is final and a late
    // duplicate cannot slip past it.
    endAnalyticsUploads();

    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["content-encoding"], "gzip");
    nlohmann::json batch = testing::uploadedBatch(requests[0]);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["event"], "translation_completed");
    nlohmann::json sent = batch[0]["properties"];
    EXPECT_EQ(sent["token"], "test-token");
    // These four are added for each upload or event and vary or are checked separately. With them
    // gone the rest can be compared as a whole, which also catches a property that should have
    // been filtered out.
    for (const char* own : {"token", "time", "distinct_id", "$insert_id"})
        sent.erase(own);
    nlohmann::json expected{
        {"has_byok_service", true},
        {"result_count", 3},
        {"engine_count", 2.5},
        {"mode", "3"},
        {"platform", "linux"},
        {"app_name", "Norvale"},
        {"app_version", build::appVersion},
        {"app_build", build::buildNumber},
        {"analytics_schema_version", "pmf_v1"},
    };
    EXPECT_EQ(sent, expected) << sent.dump();
    // The JSON library treats 3 and 3.0 as equal, so the comparison above would not notice an
    // integer sent as a float. The types are checked on their own.
    EXPECT_TRUE(sent["result_count"].is_number_integer());
    EXPECT_TRUE(sent["engine_count"].is_number_float());
}

TEST_F(TrackedEventUpload, EventWithoutPropertiesCarriesOnlySuperProperties) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}}));
    EXPECT_TRUE(trackAnalyticsEvent("app_launched", std::nullopt, server.url()));
    endAnalyticsUploads();
    std::vector<nlohmann::json> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Five super properties plus token, time, distinct_id and $insert_id: nine in all, so any
    // further property fails the test.
    EXPECT_EQ(testing::uploadedBatch(requests[0])[0]["properties"].size(), 5u + 4u);
}

TEST_F(TrackedEventUpload, RefusedEventsSendNothing) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}}));
    for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>("App_launched"),
                                            std::optional<std::string>(""), std::optional<std::string>(" \n")}) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(trackAnalyticsEvent(name, std::nullopt, server.url())) << name.value_or("(absent)");
        // A refusal must return at once and not go through the wait of up to five seconds that an
        // accepted event may take.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    }
    {
        // Overrides the fixture's unset variable for this block only; the valid name leaves the
        // development build as the sole reason for refusal.
        testing::ScopedEnvironment developmentBuildOn("NORVALE_DEV_BUILD", " YES ");
        EXPECT_FALSE(trackAnalyticsEvent("app_launched", std::nullopt, server.url()));
    }
    endAnalyticsUploads();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TrackedEventUpload, DevelopmentBuildSendsWhenDevelopmentAnalyticsIsOn) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"body", "1"}}}));
    testing::ScopedEnvironment developmentBuildOn("NORVALE_DEV_BUILD", " YES ");
    testing::ScopedEnvironment developmentAnalyticsOn("NORVALE_DEV_ANALYTICS", "on");
    // The same development build as in the refused case above; only the second switch turns the
    // answer to true.
    EXPECT_TRUE(trackAnalyticsEvent("app_launched", std::nullopt, server.url()));
    endAnalyticsUploads();
    EXPECT_EQ(server.requests().size(), 1u);
}

// trackAnalyticsEvent() waits for the upload but gives up after five seconds, and still answers
// true because the event was accepted.
TEST_F(TrackedEventUpload, ServerThatNeverAnswersGetsTheAnswerAfterFiveSeconds) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/track", {{{"stall", true}}}));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(trackAnalyticsEvent("app_launched", std::nullopt, server.url()));
    auto answered = std::chrono::steady_clock::now();
    endAnalyticsUploads();
    auto ended = std::chrono::steady_clock::now();
    // The lower bound shows that the call really waited for the upload; returning as soon as the
    // event was queued would fail here.
    EXPECT_GE(answered - started, std::chrono::milliseconds(4900));
    // The wait is bounded at five seconds; the slack covers thread wake-up on a loaded machine.
    EXPECT_LE(answered - started, std::chrono::milliseconds(6500));
    EXPECT_LT(ended - answered, std::chrono::milliseconds(1500)); // the stalled upload is cancelled, not awaited
    // Giving up on the wait must not lead to a second attempt while the first is still stalled.
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace norvale
