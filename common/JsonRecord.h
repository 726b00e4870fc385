// The one strict codec between JSON and the plain record structs of both programs.
//
// A record declares its fields once, in order, with a static `jsonFields()` that returns a tuple of
// `Field`s. A member of type std::optional<T> is optional (absent when the key is missing or null,
// left out on output); every other member is required. Decoding is strict: no conversion between
// JSON forms, integers are range-checked, keys the record does not declare are ignored. Encoding
// keeps the declared order and refuses non-finite numbers instead of writing them as null.
//
//     struct Point {
//         double x = 0;
//         std::optional<std::string> label;
//         static constexpr auto jsonFields() {
//             return std::tuple{Field{"x", &Point::x}, Field{"label", &Point::label}};
//         }
//     };
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace norvale {

using Json = nlohmann::ordered_json;

template <class Record, class Member> struct Field {
    const char* name;
    Member Record::*member;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class Record, class Member> Field(const char*, Member Record::*) -> Field<Record, Member>;

template <class T>
concept JsonRecordType = requires { T::jsonFields(); };

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// A value that has no JSON form (a NaN or an infinity). Nothing of the record is written.
class JsonEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON text that does not decode as the record; what() says where and why.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- value codecs: decoders return false and set `error`, they never throw ----

bool decodeJsonValue(const Json& json, std::string& out, std::string& error);
bool decodeJsonValue(const Json& json, bool& out, std::string& error);
bool decodeJsonValue(const Json& json, std::int32_t& out, std::string& error);
bool decodeJsonValue(const Json& json, std::int64_t& out, std::string& error);
bool decodeJsonValue(const Json& json, double& out, std::string& error);
bool decodeJsonValue(const Json& json, Json& out, std::string& error);
template <class T> bool decodeJsonValue(const Json& json, std::vector<T>& out, std::string& error);
template <class T> bool decodeJsonValue(const Json& json, std::map<std::string, T>& out, std::string& error);
template <JsonRecordType R> bool decodeJsonValue(const Json& json, R& out, std::string& error);

Json encodeJsonValue(const std::string& value);
Json encodeJsonValue(const char* value);
Json encodeJsonValue(bool value);
Json encodeJsonValue(std::int32_t value);
Json encodeJsonValue(std::int64_t value);
Json encodeJsonValue(double value); // throws JsonEncodingError when not finite
Json encodeJsonValue(const Json& value);
template <class T> Json encodeJsonValue(const std::vector<T>& values);
template <class T> Json encodeJsonValue(const std::map<std::string, T>& values);
template <JsonRecordType R> Json encodeJsonValue(const R& record);

namespace detail {

template <class R, class M> bool decodeField(const Json& object, R& record, const Field<R, M>& field, std::string& error) {
    auto found = object.find(field.name);
    bool missing = found == object.end() || found->is_null();
    if constexpr (IsOptional<M>::value) {
        if (missing) {
            (record.*field.member).reset();
            return true;
        }
        typename M::value_type value{};
        if (!decodeJsonValue(*found, value, error)) {
            error = std::string("\"") + field.name + "\": " + error;
            return false;
        }
        record.*field.member = std::move(value);
        return true;
    } else {
        if (missing) {
            error = std::string("\"") + field.name + "\": required key is missing";
            return false;
        }
        if (!decodeJsonValue(*found, record.*field.member, error)) {
            error = std::string("\"") + field.name + "\": " + error;
            return false;
        }
        return true;
    }
}

template <class R, class M> void encodeField(Json& object, const R& record, const Field<R, M>& field) {
    const M& value = record.*field.member;
    if constexpr (IsOptional<M>::value) {
        if (value.has_value())
            object[field.name] = encodeJsonValue(*value);
    } else {
        object[field.name] = encodeJsonValue(value);
    }
}

} // namespace detail

template <class T> bool decodeJsonValue(const Json& json, std::vector<T>& out, std::string& error) {
    if (!json.is_array()) {
        error = "expected an array";
        return false;
    }
    std::vector<T> values;
    values.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
        T value{};
        if (!decodeJsonValue(json[index], value, error)) {
            error = "[" + std::to_string(index) + "]: " + error;
            return false;
        }
        values.push_back(std::move(value));
    }
    out = std::move(values);
    return true;
}

template <class T> bool decodeJsonValue(const Json& json, std::map<std::string, T>& out, std::string& error) {
    if (!json.is_object()) {
        error = "expected an object";
        return false;
    }
    std::map<std::string, T> values;
    for (const auto& [key, element] : json.items()) {
        T value{};
        if (!decodeJsonValue(element, value, error)) {
            error = "\"" + key + "\": " + error;
            return false;
        }
        values.insert_or_assign(key, std::move(value));
    }
    out = std::move(values);
    return true;
}

template <JsonRecordType R> bool decodeJsonValue(const Json& json, R& out, std::string& error) {
    if (!json.is_object()) {
        error = "expected an object";
        return false;
    }
    R record{};
    bool ok = std::apply(
        [&](const auto&... fields) { return (detail::decodeField(json, record, fields, error) && ...); },
        R::jsonFields());
    if (ok)
        out = std::move(record);
    return ok;
}

template <class T> Json encodeJsonValue(const std::vector<T>& values) {
    Json array = Json::array();
    for (const auto& value : values)
        array.push_back(encodeJsonValue(value));
    return array;
}

template <class T> Json encodeJsonValue(const std::map<std::string, T>& values) {
    Json object = Json::object();
    for (const auto& [key, value] : values)
        object[key] = encodeJsonValue(value);
    return object;
}

template <JsonRecordType R> Json encodeJsonValue(const R& record) {
    Json object = Json::object();
    std::apply([&](const auto&... fields) { (detail::encodeField(object, record, fields), ...); }, R::jsonFields());
    return object;
}

// ---- whole texts ----

// Parses one JSON text and decodes it; nullopt (with `error` set) on any failure. Never throws.
template <class T> std::optional<T> decodeJson(std::string_view text, std::string& error) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        error = "The given data was not valid JSON.";
        return std::nullopt;
    }
    T value{};
    if (!decodeJsonValue(json, value, error))
        return std::nullopt;
    return value;
}

// As decodeJson, but throws JsonDecodingError; for the command level, where the error exits the run.
template <class T> T decodeJsonOrThrow(std::string_view text) {
    std::string error;
    auto value = decodeJson<T>(text, error);
    if (!value)
        throw JsonDecodingError("The request could not be decoded: " + error);
    return std::move(*value);
}

// Compact text with "/" written as itself and non-ASCII as UTF-8: the form of standard output.
// Invalid UTF-8 inside strings is replaced by U+FFFD rather than failing the line.
std::string dumpJson(const Json& json);

// Compact text with "/" escaped as "\/": the form of bodies sent to outside services and llama-server.
std::string dumpJsonEscapingSlashes(const Json& json);

template <class T> std::string encodeJson(const T& value) { return dumpJson(encodeJsonValue(value)); }

} // namespace norvale
