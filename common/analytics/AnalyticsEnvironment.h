// What both programs read from their environment and build before they report usage: the yes-value
// switches, the development-build test, the project token and the super properties.
#pragma once

#include "common/analytics/AnalyticsEvent.h"

#include <string>
#include <string_view>

namespace norvale {

// Whether the environment variable `name` holds a yes value: trimmed of white space and line breaks and
// lower-cased, it is "1", "true", "yes" or "on". An absent variable is false.
bool isTruthyEnvironmentValue(const char* name);

// Whether `path`, lower-cased, names a development build: it contains "norvale-dev.app",
// "/.build/debug/" or "/target/debug/".
bool pathMarksDevelopmentBuild(std::string_view path);

// Whether this process is a development build: NORVALE_DEV_BUILD holds a yes value, or the folder of
// the executable, the executable's path or the program's first argument marks one.
bool isDevelopmentBuild();

// The usage-analytics project token: NORVALE_MIXPANEL_TOKEN when it is not blank, else the build
// setting when it is not blank, else empty (and a client with an empty token sends nothing). A value
// that counts is returned as found, untrimmed.
std::string analyticsProjectToken();

// The five properties sent with every event: platform, app name, version, build and schema version.
AnalyticsProperties analyticsSuperProperties();

} // namespace norvale
