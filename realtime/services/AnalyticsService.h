// The realtime window's usage reporting: one event for the first completed translation of the process
// and summaries that count translations by mode, trigger and size bucket. It never sends text,
// languages or settings, and a development build reports nothing unless NORVALE_DEV_ANALYTICS allows it.
//
// Not locked: every call comes from the main thread. The client uploads on its own thread.
#pragma once

#include "common/analytics/AnalyticsClient.h"
#include "realtime/services/RealtimeRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace norvale {

// What a translation is counted under.
struct TranslationUsageKey {
    std::string mode;         // a ProductMode raw value
    std::string trigger;      // a QuickTranslationTrigger raw value, else the mode's
    std::string sourceBucket; // see AnalyticsService::sourceBucket

    auto operator<=>(const TranslationUsageKey&) const = default;
};

class AnalyticsService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Settings {
        bool reportingEnabled = false;
        AnalyticsClientOptions client; // token, ingestion address, 60 s uploads, gzip
        Clock now = [] { return std::chrono::system_clock::now(); };
    };

    static constexpr std::chrono::seconds translationSummaryInterval{120};

    // Reporting is enabled unless this is a development build, where NORVALE_DEV_ANALYTICS must say yes.
    static Settings settingsFromEnvironment();

    // The one instance of the process, made from the environment on first use.
    static AnalyticsService& shared();

    explicit AnalyticsService(Settings settings);

    // Starts the client and registers the super properties, once. Does nothing when reporting is off.
    void start();

    // Counts one completed translation run of `sourceCharacterCount` characters; the first of the
    // process is also sent as "translation_completed". Then sends the summary when it is due. Does
    // nothing before start().
    void recordTranslation(ProductMode mode, std::optional<QuickTranslationTrigger> trigger,
                           std::int64_t sourceCharacterCount);

    // Sends one "translation_usage_summary" per counted key and clears the counters, when there are
    // counts and, unless forced, at least two minutes have passed since the last summary.
    void flushTranslationSummary(bool force);

    // Asks the client to upload what is queued now; returns at once.
    void flush();

    bool isInitialized() const { return client_ != nullptr; }

    // "0_39", "40_119", "120_399" or "400_plus".
    static std::string sourceBucket(std::int64_t sourceCharacterCount);

private:
    Settings settings_;
    std::unique_ptr<AnalyticsClient> client_;
    bool hasTrackedFirstTranslation_ = false;
    std::chrono::system_clock::time_point lastSummaryFlush_;
    std::map<TranslationUsageKey, std::int64_t> translationCounters_;
};

} // namespace norvale
