// 128-bit random identifiers and their text form: eight, four, four, four and twelve hexadecimal
// digits joined by hyphens, written upper-case (36 characters). In JSON a UUID is that string.
#pragma once

#include "common/JsonRecord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const Uuid&) const = default;

    // A fresh version-4 UUID from the kernel's random source. Throws std::system_error in the
    // unlikely case the source fails.
    static Uuid random();

    // The UUID of a 36-character text form, hexadecimal digits in either case; nullopt otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    // The upper-case 36-character form.
    std::string uuidString() const;
};

// Uuid::random().uuidString().
std::string randomUUIDString();

bool decodeJsonValue(const Json& json, Uuid& out, std::string& error);
Json encodeJsonValue(const Uuid& value);

} // namespace norvale
