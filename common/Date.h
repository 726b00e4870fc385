// A point in time as seconds since the reference date 2001-01-01 00:00:00 UTC, the form in which
// settings records store dates; in JSON a number of seconds (with fraction).
#pragma once

#include "common/JsonRecord.h"

#include <chrono>

namespace norvale {

struct Date {
    double secondsSinceReferenceDate = 0;

    // 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
    static constexpr double referenceDateUnixSeconds = 978307200;

    bool operator==(const Date&) const = default;

    static Date now() { return fromTimePoint(std::chrono::system_clock::now()); }

    static Date fromTimePoint(std::chrono::system_clock::time_point time) {
        std::chrono::duration<double> sinceEpoch = time.time_since_epoch();
        return {sinceEpoch.count() - referenceDateUnixSeconds};
    }
};

inline bool decodeJsonValue(const Json& json, Date& out, std::string& error) {
    return decodeJsonValue(json, out.secondsSinceReferenceDate, error);
}

// Throws JsonEncodingError for a date that is not finite.
inline Json encodeJsonValue(const Date& value) {
    return encodeJsonValue(value.secondsSinceReferenceDate);
}

} // namespace norvale
