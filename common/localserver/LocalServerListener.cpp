// Parsing the kernel's TCP tables for the owners of a port's listening sockets.
#include "common/localserver/LocalServerListener.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace norvale {
namespace {

constexpr std::string_view listenState = "0A";

std::optional<std::uint32_t> parseHex32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The kernel prints each 32-bit word of an address as the number held in memory, so copying the
// parsed words back into memory restores the address bytes on any byte order.
bool addressCanServeLoopback(std::string_view hex, bool ipv6) {
    if (!ipv6) {
        if (hex.size() != 8)
            return false;
        auto word = parseHex32(hex);
        if (!word)
            return false;
        in_addr address{};
        address.s_addr = *word;
        return address.s_addr == htonl(INADDR_LOOPBACK) || address.s_addr == htonl(INADDR_ANY);
    }
    if (hex.size() != 32)
        return false;
    in6_addr address{};
    for (int index = 0; index < 4; ++index) {
        auto word = parseHex32(hex.substr(static_cast<std::size_t>(index) * 8, 8));
        if (!word)
            return false;
        std::memcpy(address.s6_addr + index * 4, &*word, 4);
    }
    if (IN6_IS_ADDR_UNSPECIFIED(&address))
        return true; // a dual-stack wildcard also accepts 127.0.0.1
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return false;
    std::uint32_t mapped;
    std::memcpy(&mapped, address.s6_addr + 12, 4);
    return mapped == htonl(INADDR_LOOPBACK) || mapped == htonl(INADDR_ANY);
}

std::optional<std::string> readWholeFile(const char* path) {
    int descriptor;
    do {
        descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::nullopt;
    std::string contents;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return contents;
}

} // namespace

std::vector<uid_t> loopbackListenerOwners(std::string_view table, int port, bool ipv6) {
    std::vector<uid_t> owners;
    std::size_t lineStart = table.find('\n'); // the first line is the column header
    while (lineStart != std::string_view::npos && lineStart < table.size()) {
        std::size_t lineEnd = table.find('\n', lineStart + 1);
        std::string_view line =
            table.substr(lineStart + 1, (lineEnd == std::string_view::npos ? table.size() : lineEnd) - lineStart - 1);
        lineStart = lineEnd;

        // Columns: slot, local address, remote address, state, queues, timer, retransmits, uid, ...
        std::string_view columns[8];
        std::size_t found = 0;
        std::size_t position = 0;
        while (found < 8) {
            position = line.find_first_not_of(' ', position);
            if (position == std::string_view::npos)
                break;
            std::size_t end = line.find(' ', position);
            columns[found++] =
                line.substr(position, end == std::string_view::npos ? line.size() - position : end - position);
            position = end;
        }
        if (found < 8 || columns[3] != listenState)
            continue;
        std::string_view local = columns[1];
        std::size_t colon = local.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto localPort = parseHex32(local.substr(colon + 1));
        if (!localPort || *localPort != static_cast<std::uint32_t>(port))
            continue;
        if (!addressCanServeLoopback(local.substr(0, colon), ipv6))
            continue;
        uid_t uid = 0;
        auto [end, error] = std::from_chars(columns[7].data(), columns[7].data() + columns[7].size(), uid);
        if (error != std::errc() || end != columns[7].data() + columns[7].size())
            continue;
        owners.push_back(uid);
    }
    return owners;
}

ListenerOwnership loopbackListenerOwnership(int port) {
    std::optional<std::string> ipv4 = readWholeFile("/proc/net/tcp");
    std::optional<std::string> ipv6 = readWholeFile("/proc/net/tcp6");
    if (!ipv4 && !ipv6)
        return ListenerOwnership::unknown;
    std::vector<uid_t> owners;
    if (ipv4)
        owners = loopbackListenerOwners(*ipv4, port, false);
    if (ipv6) {
        std::vector<uid_t> more = loopbackListenerOwners(*ipv6, port, true);
        owners.insert(owners.end(), more.begin(), more.end());
    }
    if (owners.empty())
        return ListenerOwnership::notCurrentUser;
    const uid_t self = ::geteuid();
    for (uid_t owner : owners)
        if (owner != self)
            return ListenerOwnership::notCurrentUser;
    return ListenerOwnership::currentUser;
}

} // namespace norvale
