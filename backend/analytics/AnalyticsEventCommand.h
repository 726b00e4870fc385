// The "track_analytics_event" command: one usage event from the host app, checked, filtered and uploaded.
#pragma once

#include "backend/BackendRequest.h"
#include "common/BuildSettings.h"
#include "common/analytics/AnalyticsEvent.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace norvale {

// The six events the host app may report.
const std::set<std::string>& allowedAnalyticsEvents();

// The property keys each allowed event may carry.
const std::map<std::string, std::set<std::string>>& allowedAnalyticsProperties();

// Only the properties whose keys `eventName` allows, their values passed on unchanged.
AnalyticsProperties filteredAnalyticsProperties(const std::string& eventName,
                                                const std::map<std::string, AnalyticsPropertyValue>& properties);

// Whether this run is a development build (see isDevelopmentBuild).
bool isBackendDevelopmentBuild();

// Hands the event to a fresh analytics client posting to `ingestionURL` and waits at most 5 seconds
// for its upload. True when the event was handed over (whether or not the upload succeeded); false,
// at once and with nothing sent, when the name is absent or not allowed after trimming, or when a
// development build runs without NORVALE_DEV_ANALYTICS. Blocks the calling thread during the wait.
// The client stays alive, its upload possibly still running, until endAnalyticsUploads.
bool trackAnalyticsEvent(const std::optional<std::string>& eventName,
                         const std::optional<std::map<std::string, AnalyticsPropertyValue>>& properties,
                         const std::string& ingestionURL = build::analyticsIngestionURL);

// Ends the client of the last tracked event, cancelling an upload still running. Returns promptly.
void endAnalyticsUploads();

// The command's handler: writes {"tracked": Boolean} as one line.
void runTrackAnalyticsEvent(const BackendRequest& request);

} // namespace norvale
