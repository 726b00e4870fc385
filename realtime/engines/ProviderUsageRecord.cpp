// Counting provider requests, describing the last one, saving and logging the record.
#include "realtime/engines/ProviderUsageRecord.h"

#include "common/text/TextUtilities.h"
#include "realtime/services/RedactedErrorText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace norvale {
namespace {

// Turns the outcome of one provider call into saturating counters, a readable route line and a log
// line. The snapshot is loaded at construction and kept in memory; record changes it under the
// mutex that snapshot also takes to return a copy. Counts and route text are worked out from the
// arguments alone before the lock is taken, which keeps the locked part short.
constexpr int errorTextLimit = 120;

// Counters saturate instead of overflowing.
void add(std::int64_t& counter, std::int64_t amount) {
    // Subtracting from the maximum keeps the test itself from overflowing, provided amount is not
    // negative. With counter at max - 1 and amount 3, max - 3 is smaller than the counter, so it
    // is pinned at max.
    if (counter > std::numeric_limits<std::int64_t>::max() - amount)
        counter = std::numeric_limits<std::int64_t>::max();
    else
        counter += amount;
}

std::string_view accessModeLabel(AIProviderAccessMode mode) {
    return mode == AIProviderAccessMode::byok ? "BYOK" : "本机模型";
}

} // namespace

ProviderUsageRecord::ProviderUsageRecord(UserDefaults& defaults, DebugLogger& logger, std::function<Date()> clock)
    : defaults_(defaults), logger_(logger), clock_(std::move(clock)),
      snapshot_(AIProviderUsageSnapshot::load(defaults)) {}

AIProviderUsageSnapshot ProviderUsageRecord::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void ProviderUsageRecord::record(Operation operation, const std::vector<std::string>& texts,
                                 const AIProviderConfiguration& configuration,
                                 const std::optional<std::string>& failureDescription, bool usedFallback) {
    const bool isTranslation = operation == Operation::translation;
    const bool succeeded = !failureDescription.has_value();
    const std::int64_t textCount = isTranslation ? static_cast<std::int64_t>(texts.size()) : 1;
    // An empty translation batch still counts as one request.
    const std::int64_t requestCount = std::max<std::int64_t>(textCount, 1);
    std::int64_t characters = 0;
    for (const std::string& text : texts)
        add(characters, static_cast<std::int64_t>(graphemeCount(text)));
    // Failures grow by the number of texts but fallbacks by one per call: a failed batch of three
    // texts with usedFallback adds 3 and 1.
    const bool countsFallback = isTranslation && !succeeded && usedFallback;

    std::string route = isTranslation ? "翻译：" : "AI 后处理：";
    route += accessModeLabel(configuration.accessMode);
    route += " · " + configuration.providerName + " / " + trimWhitespace(configuration.modelName);
    route += succeeded ? " · 成功" : " · 失败 · " + redactedErrorText(*failureDescription, errorTextLimit);

    std::lock_guard lock(mutex_);
    add(isTranslation ? snapshot_.translationRequests : snapshot_.postProcessingRequests, requestCount);
    if (!succeeded)
        add(snapshot_.failures, requestCount);
    if (countsFallback)
        add(snapshot_.embeddedFallbackAttempts, 1);
    add(snapshot_.approximateCharactersSent, characters);
    // The route is moved from here, so it can't be used further down.
    snapshot_.lastRouteDescription = std::move(route);
    snapshot_.lastUpdatedAt = clock_();
    snapshot_.save(defaults_);

    if (logger_.enabled()) {
        logger_.log("[provider-usage] op=" + std::string(isTranslation ? "translation" : "postProcessing") +
                    " requests=" + std::to_string(textCount) + " chars=" + std::to_string(characters) +
                    " success=" + (succeeded ? "true" : "false") + " fallback=" + (countsFallback ? "true" : "false"));
    }
}

} // namespace norvale
