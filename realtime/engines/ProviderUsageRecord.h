// What the translation service has sent to the user's own provider: counters and a one-line
// description of the last request, saved in the user defaults after every request and accumulated
// across services and program runs. Requests to the embedded local model are not counted.
#pragma once

#include "realtime/services/AIProviderSettings.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/UserDefaults.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

class ProviderUsageRecord {
public:
    enum class Operation { translation, postProcessing };

    // Loads the last saved snapshot from `defaults` (the default snapshot when none is usable).
    // `defaults` and `logger` must outlive the record; `clock` gives the time of each update.
    ProviderUsageRecord(UserDefaults& defaults, DebugLogger& logger, std::function<Date()> clock = Date::now);

    // Counts one provider request that ended in an answer (`failureDescription` nullopt) or in an
    // error other than a cancellation (its plain, unscrubbed description: it is scrubbed of addresses,
    // secrets and paths and cut to 120 characters here, so no caller can store a secret; scrubbing a
    // scrubbed text again would garble its "[redacted]" marks). `texts` are the texts
    // sent: those of a translation request, or the one text of a revise pass. `usedFallback` is the
    // caller's fallback flag of a translation request; it counts only when the request failed. Then
    // saves the whole snapshot and logs one "[provider-usage]" line when logging is on. Update, save and
    // log happen under one lock, so concurrent requests are recorded one after the other. Never fails:
    // when saving fails the snapshot in memory stays updated and the stored one unchanged.
    void record(Operation operation, const std::vector<std::string>& texts,
                const AIProviderConfiguration& configuration, const std::optional<std::string>& failureDescription,
                bool usedFallback = false);

    AIProviderUsageSnapshot snapshot() const;

private:
    UserDefaults& defaults_;
    DebugLogger& logger_;
    std::function<Date()> clock_;
    mutable std::mutex mutex_;
    AIProviderUsageSnapshot snapshot_;
};

} // namespace norvale
