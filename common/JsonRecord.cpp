// Scalar codecs of the strict JSON record layer.
#include "JsonRecord.h"

#include <limits>

namespace norvale {

// As in the other checked decoders here, out is written only on success, so a failed call leaves
// the caller's value as it was.
bool decodeJsonValue(const Json& json, std::string& out, std::string& error) {
    if (!json.is_string()) {
        error = "expected a string";
        return false;
    }
    out = json.get<std::string>();
    return true;
}

bool decodeJsonValue(const Json& json, bool& out, std::string& error) {
    if (!json.is_boolean()) {
        error = "expected a Boolean";
        return false;
    }
    out = json.get<bool>();
    return true;
}

bool decodeJsonValue(const Json& json, std::int64_t& out, std::string& error) {
    // This test must precede is_number_integer, which is also true for unsigned values:
    // 9223372036854775808 would otherwise wrap to a negative number instead of being refused.
    if (json.is_number_unsigned()) {
        auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            error = "integer out of the signed 64-bit range";
            return false;
        }
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (json.is_number_integer()) {
        out = json.get<std::int64_t>();
        return true;
    }
    // A number written as 3.0 is held as floating point and is refused too, although its fraction
    // is zero.
    error = json.is_number_float() ? "expected an integer without a fractional part" : "expected an integer";
    return false;
}

bool decodeJsonValue(const Json& json, std::int32_t& out, std::string& error) {
    std::int64_t wide = 0;
    // The 64-bit decoder does the type checks, and only the narrower range is left to test:
    // 2147483648 passes there and fails below.
    if (!decodeJsonValue(json, wide, error))
        return false;
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
        error = "integer out of the signed 32-bit range";
        return false;
    }
    out = static_cast<std::int32_t>(wide);
    return true;
}

bool decodeJsonValue(const Json& json, double& out, std::string& error) {
    // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
    if (!json.is_number()) {
        error = "expected a number";
        return false;
    }
    out = json.get<double>();
    return true;
}

// Takes any value as it stands, null included, and cannot fail.
bool decodeJsonValue(const Json& json, Json& out, std::string&) {
    out = json;
    return true;
}

Json encodeJsonValue(const std::string& value) { return Json(value); }
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion. The pointer must not be null.
Json encodeJsonValue(const char* value) { return Json(std::string(value)); }
Json encodeJsonValue(bool value) { return Json(value); }
Json encodeJsonValue(std::int32_t value) { return Json(value); }
Json encodeJsonValue(std::int64_t value) { return Json(value); }
Json encodeJsonValue(const Json& value) { return value; }

Json encodeJsonValue(double value) {
    // The JSON library would write NaN or infinity as null without an error, so the value is
    // stopped here.
    if (!std::isfinite(value))
        throw JsonEncodingError("Unable to encode the non-finite number " + std::to_string(value) + " as JSON.");
    return Json(value);
}

// An indent of -1 gives compact text on one line. Invalid UTF-8 becomes U+FFFD, where the
// library's default handler would throw.
std::string dumpJson(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dumpJsonEscapingSlashes(const Json& json) {
    // A "/" can only stand inside a string in JSON text, so escaping every one is exact.
    std::string compact = dumpJson(json);
    std::string escaped;
    // Room for 16 slashes before the string has to grow; more are still handled.
    escaped.reserve(compact.size() + 16);
    for (char c : compact) {
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace norvale
