// Port variables: parsed strictly after trimming, so both programs always agree on a tier's port.
#include "common/localserver/LocalServerPort.h"

#include "common/text/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool isLoopbackPortFree(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // No reuse option: a port shared by listeners that allow it, or one whose last connection is
    // still closing, counts as taken, so the server never shares its port with anyone.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

int randomFreeLoopbackPort(int first, int last, const std::function<bool(int)>& isFree, int attempts) {
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> draw(first, last);
    int port = first;
    for (int attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        port = draw(generator);
        if (isFree(port))
            break;
    }
    return port;
}

} // namespace norvale
