// JSON encoding of event batches for the ingestion service.
#include "common/analytics/AnalyticsEvent.h"

#include "common/JsonRecord.h"

#include <cmath>

namespace norvale {

std::string encodeAnalyticsBatch(std::span<const AnalyticsEvent> events) {
    Json batch = Json::array();
    for (const AnalyticsEvent& event : events) {
        Json properties = Json::object();
        for (const auto& [key, value] : event.properties) {
            // get_if gives null for the other three types, so only doubles are tested. The event
            // itself is still sent without the skipped property.
            if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number))
                continue;
            // The visitor sees the concrete type held, so a Boolean true is stored as JSON true
            // and not as 1 or text.
            std::visit([&](const auto& payload) { properties[key] = payload; }, value);
        }
        batch.push_back(Json{{"event", event.name}, {"properties", std::move(properties)}});
    }
    return dumpJsonEscapingSlashes(batch);
}

} // namespace norvale
