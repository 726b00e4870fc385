// Checking, filtering and uploading of the host app's usage events.
#include "backend/analytics/AnalyticsEventCommand.h"

#include "backend/BackendReplies.h"
#include "backend/JSONLineWriter.h"
#include "common/analytics/AnalyticsClient.h"
#include "common/analytics/AnalyticsEnvironment.h"
#include "common/text/TextUtilities.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace norvale {

namespace {

// How long a tracked event waits for its upload before the command answers anyway.
constexpr std::chrono::seconds uploadWaitLimit{5};

// The run's client. It outlives trackAnalyticsEvent, so the answer is written before an upload
// still running is cancelled.
std::optional<AnalyticsClient>& mainAnalyticsClient() {
    // Access is not locked, so tracking an event and ending uploads must not run on two threads at
    // once.
    static std::optional<AnalyticsClient> client;
    return client;
}

} // namespace

const std::map<std::string, std::set<std::string>>& allowedAnalyticsProperties() {
    // The single list to extend: allowedAnalyticsEvents takes its names from these keys, and
    // filteredAnalyticsProperties drops a property not named under its event.
    static const std::map<std::string, std::set<std::string>> properties{
        {"app_launched",
         {"entry_surface", "enabled_service_count", "engine_count", "has_byok_service", "auto_trigger_enabled",
          "auto_trigger_mode", "selection_bubble_enabled", "history_count", "favorite_count"}},
        {"onboarding_completed",
         {"clipboard_permission_granted", "accessibility_permission_granted", "screen_recording_granted",
          "permissions_granted_count"}},
        {"translation_completed",
         {"mode", "trigger", "source_character_bucket", "enabled_service_count", "engine_count", "has_byok_service",
          "scene_type", "result_count"}},
        {"translation_usage_summary",
         {"mode", "trigger", "source_character_bucket", "enabled_service_count", "engine_count", "has_byok_service",
          "scene_type", "translation_count", "summary_interval_seconds"}},
        {"translation_result_action",
         {"action", "surface", "mode", "source_character_bucket", "result_rank", "scene_type", "task_type",
          "rewrite_level"}},
        {"translation_configuration_changed",
         {"area", "action", "surface", "enabled", "mode", "service_id", "provider_id", "scene_type", "shortcut_action",
          "enabled_service_count", "engine_count", "has_byok_service", "common_language_count"}},
    };
    return properties;
}

const std::set<std::string>& allowedAnalyticsEvents() {
    static const std::set<std::string> events = [] {
        std::set<std::string> names;
        for (const auto& [name, keys] : allowedAnalyticsProperties())
            names.insert(name);
        return names;
    }();
    return events;
}

// For "app_launched" with history_count 3 and mode "x", only history_count survives, since mode is
// not among that event's keys. An unknown event yields an empty result rather than an error.
AnalyticsProperties filteredAnalyticsProperties(const std::string& eventName,
                                                const std::map<std::string, AnalyticsPropertyValue>& properties) {
    AnalyticsProperties filtered;
    auto allowed = allowedAnalyticsProperties().find(eventName);
    if (allowed == allowedAnalyticsProperties().end())
        return filtered;
    for (const auto& [key, value] : properties)
        if (allowed->second.contains(key))
            filtered[key] = std::visit([](const auto& payload) { return AnalyticsValue(payload); }, value.value);
    return filtered;
}

bool isBackendDevelopmentBuild() {
    return isDevelopmentBuild();
}

bool trackAnalyticsEvent(const std::optional<std::string>& eventName,
                         const std::optional<std::map<std::string, AnalyticsPropertyValue>>& properties,
                         const std::string& ingestionURL) {
    if (!eventName)
        return false;
    // The trimmed name is used from here on, so " app_launched " is accepted and tracked as
    // "app_launched"; otherwise the match is exact.
    std::string name = trimWhitespace(*eventName);
    if (!allowedAnalyticsEvents().contains(name))
        return false;
    if (isBackendDevelopmentBuild() && !isTruthyEnvironmentValue("NORVALE_DEV_ANALYTICS"))
        return false;
    AnalyticsProperties filtered =
        filteredAnalyticsProperties(name, properties.value_or(std::map<std::string, AnalyticsPropertyValue>{}));

    AnalyticsClientOptions options;
    options.token = analyticsProjectToken();
    options.ingestionURL = ingestionURL;
    // Twelve times the wait below: the upload is requested by the flush, not left to this
    // interval.
    options.flushInterval = std::chrono::seconds(60);
    options.gzipUploads = true;
    // Ends a client left by an earlier call, so at most one exists at a time.
    mainAnalyticsClient().reset();
    AnalyticsClient& client = mainAnalyticsClient().emplace(std::move(options));
    // Registered before the event is tracked, so that they are in place when it is recorded.
    client.registerSuperProperties(analyticsSuperProperties());
    client.track(name, filtered);

    // Shared with the completion, which may run after this function has given up on it.
    struct UploadWait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto wait = std::make_shared<UploadWait>();
    // The lambda copies the shared pointer; a reference to a local would dangle once the function
    // had returned with the upload still running.
    client.flush([wait] {
        // Setting the flag under the mutex keeps the notification from falling between the
        // waiter's check of the flag and its sleep, where it would be lost and cost the full wait.
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->ended.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    // The predicate covers a completion that ran before the wait began as well as spurious
    // wake-ups. The steady clock keeps the limit at five seconds even when the system time is
    // changed.
    wait->ended.wait_until(lock, std::chrono::steady_clock::now() + uploadWaitLimit, [&] { return wait->done; });
    // The answer does not depend on the upload: the event was handed over.
    return true;
}

void endAnalyticsUploads() {
    // Does nothing when no client is held, so it can also follow a rejected event.
    mainAnalyticsClient().reset();
}

void runTrackAnalyticsEvent(const BackendRequest& request) {
    bool tracked = trackAnalyticsEvent(request.analyticsEventName, request.analyticsProperties);
    // Its destructor runs after the reply is written, and also when writing throws, so the client
    // is ended either way and the host app need not wait for a cancellation to get its answer.
    struct UploadsEnder {
        ~UploadsEnder() { endAnalyticsUploads(); }
    } endUploadsAfterAnswering;
    writeJSONLine(AnalyticsTrackResponse{tracked});
}

} // namespace norvale
