// Environment switches, development-build detection, project token and super properties of analytics.
#include "common/analytics/AnalyticsEnvironment.h"

#include "common/BuildSettings.h"
#include "common/ExecutablePath.h"
#include "common/text/TextUtilities.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace norvale {

// An absent variable and an unrecognised value both give false: " Yes\n" is trimmed and
// lower-cased to "yes" and counts, while "2" or an empty value does not.
bool isTruthyEnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return false;
    std::string normalized = lowercased(trimWhitespace(value));
    return normalized == "1" || normalized == "true" || normalized == "yes" || normalized == "on";
}

// The markers are written in lower case, so the path has to be lower-cased before the search;
// "/opt/Norvale-Dev.app/bin" then matches the first one.
bool pathMarksDevelopmentBuild(std::string_view path) {
    std::string lower = lowercased(path);
    for (std::string_view marker : {"norvale-dev.app", "/.build/debug/", "/target/debug/"})
        if (lower.find(marker) != std::string::npos)
            return true;
    return false;
}

namespace {

// The program's first argument as it was given, which may name a path the executable was reached by.
std::optional<std::string> firstCommandLineArgument() {
    // The kernel separates the arguments in this file with NUL bytes, so reading up to the first
    // NUL yields argument zero, spaces included. The read fails only when nothing at all could be
    // taken from the file.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::string first;
    if (!std::getline(commandLine, first, '\0'))
        return std::nullopt;
    return first;
}

} // namespace

bool isDevelopmentBuild() {
    if (isTruthyEnvironmentValue("NORVALE_DEV_BUILD"))
        return true;
    // There is no bundle identifier here; the folder of the executable stands for the bundle.
    std::vector<std::string> candidates;
    // The folder path ends without a slash, so for /x/target/debug/app the folder alone does not
    // contain "/target/debug/" but the full path does.
    if (std::optional<std::filesystem::path> executable = executablePath()) {
        candidates.push_back(executable->parent_path().string());
        candidates.push_back(executable->string());
    }
    if (std::optional<std::string> argument = firstCommandLineArgument())
        candidates.push_back(*argument);
    for (const std::string& candidate : candidates)
        if (pathMarksDevelopmentBuild(candidate))
            return true;
    return false;
}

// A blank override counts as unset and falls through to the build setting, so the variable cannot
// be used to blank out a built-in token.
std::string analyticsProjectToken() {
    if (const char* value = std::getenv("NORVALE_MIXPANEL_TOKEN"); value != nullptr && trimmedNonEmpty(value))
        return value;
    if (trimmedNonEmpty(build::analyticsProjectToken))
        return build::analyticsProjectToken;
    return "";
}

AnalyticsProperties analyticsSuperProperties() {
    return {
        {"platform", std::string("linux")},
        {"app_name", std::string("Norvale")},
        {"app_version", std::string(build::appVersion)},
        {"app_build", std::string(build::buildNumber)},
        {"analytics_schema_version", std::string("pmf_v1")},
    };
}

} // namespace norvale
