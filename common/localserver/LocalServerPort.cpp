// Port variables: parsed strictly after trimming, so both programs always agree on a tier's port.
#include "common/localserver/LocalServerPort.h"

#include "common/text/TextUtilities.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace norvale {

std::optional<int> parseLocalServerPort(std::string_view value) {
    const std::string trimmed = trimWhitespace(value);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char character : digits)
        if (character < '0' || character > '9')
            return std::nullopt;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if (negative || number < 1024 || number > 65535)
        return std::nullopt;
    return static_cast<int>(number);
}

int resolveLocalServerPort(std::span<const std::string> environmentKeys, int defaultPort) {
    for (const std::string& key : environmentKeys) {
        const char* value = std::getenv(key.c_str());
        if (value == nullptr || *value == '\0')
            continue;
        if (auto port = parseLocalServerPort(value))
            return *port;
    }
    return defaultPort;
}

} // namespace norvale
