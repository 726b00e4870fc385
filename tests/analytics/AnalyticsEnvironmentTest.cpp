// Yes-value switches, development-build paths, the project token and the super properties.
#include "common/analytics/AnalyticsEnvironment.h"
#include "common/BuildSettings.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace norvale {
namespace {

using testing::ScopedEnvironment;

TEST(AnalyticsEnvironment, TruthyValuesAreTrimmedAndCaseInsensitive) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false},          {"1", true},    {" YES ", true}, {"True\n", true},
        {"on", true},          {"\u3000On\t", true}, {"0", false},   {"no", false},   {"yes please", false},
        {"y", false},          {"2", false},         {"off", false},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnvironment variable("NORVALE_TEST_SWITCH", value);
        EXPECT_EQ(isTruthyEnvironmentValue("NORVALE_TEST_SWITCH"), expected) << value.value_or("(absent)");
    }
}

// A marking folder counts only with something after it, and "norvale-dev" only as an .app bundle,
// so an ordinary folder of that name does not make a development build.
TEST(AnalyticsEnvironment, DevelopmentBuildPathsAreRecognisedInAnyLetterCase) {
    const std::pair<const char*, bool> cases[] = {
        {"/Applications/Norvale-Dev.app/Contents/MacOS", true},
        {"/home/a/src/.Build/Debug/NorvaleBackend", true},
        {"/home/a/src/target/debug/NorvaleBackend", true},
        {"/home/a/src/.build/debug", false}, // a folder, not something inside it
        {"/usr/lib/norvale/NorvaleBackend", false},
        {"/home/a/norvale-dev/NorvaleBackend", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(pathMarksDevelopmentBuild(path), expected) << path;
}

TEST(AnalyticsEnvironment, DevelopmentBuildFollowsTheSwitchOnAnOrdinaryPath) {
    {
        ScopedEnvironment variable("NORVALE_DEV_BUILD", " YES ");
        EXPECT_TRUE(isDevelopmentBuild());
    }
    // With the switch unset the path decides, so this half holds only while the test program
    // itself runs outside the marked folders.
    ScopedEnvironment variable("NORVALE_DEV_BUILD", std::nullopt);
    EXPECT_FALSE(isDevelopmentBuild());
}

TEST(AnalyticsEnvironment, ProjectTokenComesFromTheEnvironmentUntrimmedUnlessBlank) {
    {
        ScopedEnvironment token("NORVALE_MIXPANEL_TOKEN", "  abc123 ");
        EXPECT_EQ(analyticsProjectToken(), "  abc123 ");
    }
    // Whitespace, an empty value and an absent variable all fall back to the token built into the
    // program. Comparing with that constant lets the test pass in builds with and without a token.
    for (std::optional<std::string> blank :
         {std::optional<std::string>(" \n\t"), std::optional<std::string>(""), std::optional<std::string>()}) {
        ScopedEnvironment token("NORVALE_MIXPANEL_TOKEN", blank);
        EXPECT_EQ(analyticsProjectToken(), std::string(build::analyticsProjectToken));
    }
}

TEST(AnalyticsEnvironment, SuperPropertiesNameThisPlatformAndBuild) {
    // Compared as a whole map, so an added property fails as surely as a missing one. The upload
    // tests of the event command count on these five entries.
    AnalyticsProperties expected{
        {"platform", std::string("linux")},
        {"app_name", std::string("Norvale")},
        {"app_version", std::string(build::appVersion)},
        {"app_build", std::string(build::buildNumber)},
        {"analytics_schema_version", std::string("pmf_v1")},
    };
    EXPECT_EQ(analyticsSuperProperties(), expected);
}

} // namespace
} // namespace norvale
