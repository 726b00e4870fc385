// Service types the realtime program declares for its workspace and does not use yet: the
// accessibility text reader's limits, the update manager and how an update is presented, and the
// launch-at-login manager.
#pragma once

#include <functional>
#include <string>

namespace norvale {

struct AccessibilityTextService {
    int maxDepth = 0;
    int maxVisitedElements = 0;
    int maxCandidates = 0;
};

struct AppUpdateManager {
    std::function<void()> onStateChange;
};

struct AppUpdatePresentation {
    std::string versionDescription;
    std::string actionTitle;
    std::string actionSystemImage;
    std::string resultMessage;
    bool actionEnabled = false;

    bool operator==(const AppUpdatePresentation&) const = default;
};

struct LaunchAtLoginManager {
    bool isEnabled = false;
    std::string statusText;
    std::function<void()> onChange;
};

} // namespace norvale
