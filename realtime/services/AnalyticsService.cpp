// First-translation events, counted summaries and the client's start of the realtime window.
#include "realtime/services/AnalyticsService.h"

#include "common/analytics/AnalyticsEnvironment.h"
#include "realtime/services/DebugLogger.h"

namespace norvale {

namespace {

// The properties every translation event carries besides its key and count.
AnalyticsProperties translationProperties(const TranslationUsageKey& key) {
    // Shared by the first-translation event and the summaries, so both can be broken down the same
    // way; each caller adds its own count.
    return {{"mode", key.mode},
            {"trigger", key.trigger},
            {"source_character_bucket", key.sourceBucket},
            {"enabled_service_count", std::int64_t{1}},
            {"engine_count", std::int64_t{1}},
            {"has_byok_service", false},
            {"scene_type", std::string("default")}};
}

void logIfEnabled(const std::string& message) {
    DebugLogger& logger = DebugLogger::shared();
    if (logger.enabled())
        logger.log(message);
}

} // namespace

AnalyticsService::Settings AnalyticsService::settingsFromEnvironment() {
    Settings settings;
    // Development builds report only when the environment variable is truthy; other builds always
    // do.
    settings.reportingEnabled = !isDevelopmentBuild() || isTruthyEnvironmentValue("NORVALE_DEV_ANALYTICS");
    settings.client.token = analyticsProjectToken();
    settings.client.flushInterval = std::chrono::seconds(60);
    settings.client.gzipUploads = true;
    return settings;
}

AnalyticsService& AnalyticsService::shared() {
    // Built on first use, so the environment is read once and later changes to it have no effect.
    static AnalyticsService service(settingsFromEnvironment());
    return service;
}

// The summary clock starts at construction, so the first unforced summary waits a full interval.
// It reads settings_, because the parameter has been moved from by then.
AnalyticsService::AnalyticsService(Settings settings)
    : settings_(std::move(settings)), lastSummaryFlush_(settings_.now()) {}

void AnalyticsService::start() {
    // Without a client, recording and both flushes do nothing, so callers need not know whether
    // reporting is on.
    if (!settings_.reportingEnabled) {
        logIfEnabled("[analytics] skipped for dev build");
        return;
    }
    if (client_)
        return;
    client_ = std::make_unique<AnalyticsClient>(settings_.client);
    client_->registerSuperProperties(analyticsSuperProperties());
    logIfEnabled("[analytics] initialized flushInterval=60");
}

std::string AnalyticsService::sourceBucket(std::int64_t sourceCharacterCount) {
    // Bounds are inclusive: 39 gives 0_39, 40 gives 40_119 and 400 gives 400_plus. Zero and
    // negative counts fall into the first bucket.
    if (sourceCharacterCount <= 39)
        return "0_39";
    if (sourceCharacterCount <= 119)
        return "40_119";
    if (sourceCharacterCount <= 399)
        return "120_399";
    return "400_plus";
}

void AnalyticsService::recordTranslation(ProductMode mode, std::optional<QuickTranslationTrigger> trigger,
                                         std::int64_t sourceCharacterCount) {
    if (!client_)
        return;
    std::string modeText(rawValue(mode));
    // Without a trigger the mode's own text fills that field.
    TranslationUsageKey key{modeText, trigger ? std::string(rawValue(*trigger)) : modeText,
                            sourceBucket(sourceCharacterCount)};
    // The first translation is sent at once and is also counted for the summary below.
    if (!hasTrackedFirstTranslation_) {
        hasTrackedFirstTranslation_ = true;
        AnalyticsProperties properties = translationProperties(key);
        properties["result_count"] = std::int64_t{1};
        client_->track("translation_completed", properties);
    }
    ++translationCounters_[key];
    // No timer runs here: a due summary goes out with the next recorded translation or a forced
    // flush.
    flushTranslationSummary(false);
}

void AnalyticsService::flushTranslationSummary(bool force) {
    if (!client_ || translationCounters_.empty())
        return;
    std::chrono::system_clock::time_point now = settings_.now();
    if (!force && now - lastSummaryFlush_ < translationSummaryInterval)
        return;
    std::map<TranslationUsageKey, std::int64_t> counters = std::move(translationCounters_);
    // A moved-from map has unspecified contents, so it is cleared explicitly before counting
    // starts again.
    translationCounters_.clear();
    lastSummaryFlush_ = now;
    // One event per key: three translations under one key and two under another give two events,
    // with counts 3 and 2.
    for (const auto& [key, count] : counters) {
        AnalyticsProperties properties = translationProperties(key);
        properties["translation_count"] = count;
        properties["summary_interval_seconds"] = std::int64_t{translationSummaryInterval.count()};
        client_->track("translation_usage_summary", properties);
    }
}

void AnalyticsService::flush() {
    // Counters not yet summarised are not included; flushTranslationSummary has to run first to
    // hand them to the client.
    if (client_)
        client_->flush();
}

} // namespace norvale
