// Usage events as the analytics ingestion service receives them, and the JSON batch that carries them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>

namespace norvale {

// A property value: text, Boolean, integer or floating-point number, sent with its own JSON type.
using AnalyticsValue = std::variant<std::string, bool, std::int64_t, double>;
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

// One event: its name and all its properties, the service's own ("token", "time", "distinct_id",
// "$insert_id") included.
struct AnalyticsEvent {
    std::string name;
    AnalyticsProperties properties;
};

// The ingestion body of a batch: a JSON array of {"event": name, "properties": {...}} objects, with "/"
// escaped as outside services expect. A non-finite number has no JSON form and its property is left out.
std::string encodeAnalyticsBatch(std::span<const AnalyticsEvent> events);

} // namespace norvale
