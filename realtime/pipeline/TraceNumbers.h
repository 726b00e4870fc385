// Numbers as the recognition trace writes them: whole milliseconds and 16-digit fingerprints.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace norvale {

// Seconds as whole milliseconds: halves away from zero, or with the fraction dropped when `truncate`.
// Values out of range (or NaN) give 0.
inline std::int64_t traceMilliseconds(double seconds, bool truncate = false) {
    double value = truncate ? std::trunc(seconds * 1000) : std::round(seconds * 1000);
    if (!(value > -1e15 && value < 1e15))
        return 0;
    return static_cast<std::int64_t>(value);
}

// "%016llx" of the fingerprint.
inline std::string hexFingerprint(std::uint64_t fingerprint) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, fingerprint);
    return text;
}

} // namespace norvale
