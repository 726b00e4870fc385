// The "track_analytics_event" command: which events pass, which properties travel, how the run answers.
#include "backend/analytics/AnalyticsEventCommand.h"
#include "common/BuildSettings.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace norvale {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

TEST(AnalyticsEventCommand, AllowsSixEventsEachWithItsOwnProperties) {
    EXPECT_EQ(allowedAnalyticsEvents(),
              (std::set<std::string>{"app_launched", "onboarding_completed", "translation_completed",
                                     "translation_usage_summary", "translation_result_action",
                                     "translation_configuration_changed"}));
    EXPECT_EQ(allowedAnalyticsProperties().at("onboarding_completed"),
              (std::set<std::string>{"clipboard_permission_granted", "accessibility_permission_granted",
                                     "screen_recording_granted", "permissions_granted_count"}));
    EXPECT_EQ(allowedAnalyticsProperties().at("translation_configuration_changed").size(), 13u);
}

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
    EXPECT_EQ(filteredAnalyticsProperties("not_an_event", properties), AnalyticsProperties{});
}

ProcessResult runTrackCommand(const std::string& request, std::map<std::string, std::optional<std::string>> environment,
                              const std::string& program = testing::builtProgram("NorvaleBackend")) {
    ProcessOptions options;
    options.arguments = {"track_analytics_event"};
    options.standardInput = request + "\n";
    // No run of these tests may reach the real service: without a token the client sends nothing.
    environment.emplace("NORVALE_MIXPANEL_TOKEN", std::nullopt);
    environment.emplace("NORVALE_DEV_BUILD", std::nullopt);
    environment.emplace("NORVALE_DEV_ANALYTICS", std::nullopt);
    options.environment = std::move(environment);
    options.timeout = std::chrono::milliseconds(20000);
    return testing::runProcess(program, options);
}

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
        EXPECT_EQ(result.exitStatus, 0) << c.request << result.standardError;
        EXPECT_EQ(result.standardOutput, "{\"tracked\":false}\n") << c.request;
        EXPECT_EQ(result.standardError, "");
        EXPECT_LT(result.elapsed, std::chrono::milliseconds(1000)) << c.request;
    }
}

TEST(AnalyticsEventCommand, RunFromADebugBuildFolderIsRefused) {
    testing::TemporaryDirectory directory;
    for (const char* folder : {"src/.Build/Debug", "Norvale-Dev.app/Contents/MacOS"}) {
        std::filesystem::path link = std::filesystem::path(directory.path()) / folder / "NorvaleBackend";
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(testing::builtProgram("NorvaleBackend"), link);
        ProcessResult result = runTrackCommand(R"({"analyticsEventName":"app_launched"})", {}, link.string());
        EXPECT_EQ(result.standardOutput, "{\"tracked\":false}\n") << folder << result.standardError;
    }
}

TEST(AnalyticsEventCommand, AllowedEventAnswersTrueAtOnceWithoutAToken) {
    if (*build::analyticsProjectToken != '\0')
        GTEST_SKIP() << "this build carries a project token; the run would reach the real service";
    const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
        {R"({"analyticsEventName":" translation_completed\n","analyticsProperties":{"mode":"x"}})", {}},
        {R"({"analyticsEventName":"app_launched"})", {{"NORVALE_DEV_BUILD", "yes"}, {"NORVALE_DEV_ANALYTICS", "on"}}},
    };
    for (const auto& [request, environment] : cases) {
        ProcessResult result = runTrackCommand(request, environment);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "{\"tracked\":true}\n") << request;
        EXPECT_LT(result.elapsed, std::chrono::milliseconds(2000));
    }
}

TEST(AnalyticsEventCommand, PropertyValuesWithoutAnAnalyticsFormFailTheRequest) {
    for (const char* value : {"null", "[1]", R"({"a":1})"}) {
        std::string request =
            std::string(R"({"analyticsEventName":"app_launched","analyticsProperties":{"mode":)") + value + "}}";
        ProcessResult result = runTrackCommand(request, {});
        EXPECT_EQ(result.exitStatus, 1) << value;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(result.standardError.empty());
    }
}

} // namespace
} // namespace norvale
