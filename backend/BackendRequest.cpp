// The analytics property value's codec; the rest of the request uses the generic record codec.
#include "BackendRequest.h"

namespace norvale {

bool decodeJsonValue(const Json& json, AnalyticsPropertyValue& out, std::string& error) {
    if (bool flag = false; decodeJsonValue(json, flag, error)) {
        out.value = flag;
        return true;
    }
    if (std::int64_t integer = 0; decodeJsonValue(json, integer, error)) {
        out.value = integer;
        return true;
    }
    if (double number = 0; decodeJsonValue(json, number, error)) {
        out.value = number;
        return true;
    }
    // The text attempt is the last one, so its error is the one reported.
    std::string text;
    if (!decodeJsonValue(json, text, error))
        return false;
    out.value = std::move(text);
    return true;
}

Json encodeJsonValue(const AnalyticsPropertyValue& value) {
    return std::visit([](const auto& payload) { return encodeJsonValue(payload); }, value.value);
}

} // namespace norvale
