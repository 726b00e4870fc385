// Enumerations whose cases have string raw values: one table per enumeration gives the list of its
// cases in declaration order, the conversions to and from the raw value, and the JSON form (the raw
// value as a JSON string; any other string fails to decode).
//
//     enum class Tier { basic, advanced };
//     template <> struct EnumRawValues<Tier> {
//         static constexpr std::array<std::pair<Tier, std::string_view>, 2> cases{
//             {{Tier::basic, "basic"}, {Tier::advanced, "advanced"}}};
//     };
#pragma once

#include "common/JsonRecord.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale {

template <class E> struct EnumRawValues;

template <class E>
concept EnumWithRawValues = requires {
    EnumRawValues<E>::cases;
};

// The raw value of a case.
template <EnumWithRawValues E> constexpr std::string_view rawValue(E value) {
    for (const auto& [item, raw] : EnumRawValues<E>::cases)
        if (item == value)
            return raw;
    return {};
}

// The case whose raw value equals `text` exactly (case-sensitive), or nullopt.
template <EnumWithRawValues E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [item, raw] : EnumRawValues<E>::cases)
        if (raw == text)
            return item;
    return std::nullopt;
}

// Every case in declaration order.
template <EnumWithRawValues E> std::vector<E> allCases() {
    std::vector<E> values;
    for (const auto& entry : EnumRawValues<E>::cases)
        values.push_back(entry.first);
    return values;
}

template <EnumWithRawValues E> bool decodeJsonValue(const Json& json, E& out, std::string& error) {
    std::string text;
    if (!decodeJsonValue(json, text, error))
        return false;
    std::optional<E> value = fromRawValue<E>(text);
    if (!value) {
        error = "unknown value \"" + text + "\"";
        return false;
    }
    out = *value;
    return true;
}

template <EnumWithRawValues E> Json encodeJsonValue(E value) {
    return Json(std::string(rawValue(value)));
}

} // namespace norvale
