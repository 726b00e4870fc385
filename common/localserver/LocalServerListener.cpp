// Parsing the kernel's TCP tables for the owners of a port's listening sockets.
#include "common/localserver/LocalServerListener.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace norvale {
namespace {

constexpr std::string_view listenState = "0A";

// The whole text has to be a hexadecimal number that fits 32 bits: "1F90" gives 8080, while empty
// text, a stray trailing character or an overflow gives nullopt.
std::optional<std::uint32_t> parseHex32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool canServeLoopback(in_addr address) {
    return address.s_addr == htonl(INADDR_LOOPBACK) || address.s_addr == htonl(INADDR_ANY);
}

bool canServeLoopback(const in6_addr& address) {
    if (IN6_IS_ADDR_UNSPECIFIED(&address))
        return true; // a dual-stack wildcard also accepts 127.0.0.1
    // ::1 ends here, since a socket bound to it takes no IPv4 connections.
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return false;
    // A mapped address, ::ffff:a.b.c.d, carries the IPv4 address in the last 4 of its 16 bytes,
    // already in network order.
    in_addr mapped{};
    std::memcpy(&mapped.s_addr, address.s6_addr + 12, 4);
    return canServeLoopback(mapped);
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
        // On a little-endian machine "0100007F" is stored as the bytes 7F 00 00 01, which is
        // 127.0.0.1.
        in_addr address{};
        address.s_addr = *word;
        return canServeLoopback(address);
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
    return canServeLoopback(address);
}

// The owners of the listening sockets of one address family on `port` that can serve 127.0.0.1,
// asked of the kernel's socket-diagnostics interface, which walks only the listening sockets;
// nullopt when it does not answer.
std::optional<std::vector<uid_t>> diagnosedListenerOwners(int port, int family) {
    const int descriptor = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (descriptor < 0)
        return std::nullopt;
    const timeval limit{1, 0}; // the kernel answers at once; the bound is against hangs only
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // Header and request go out as one message. The zeroed socket id in the request sets no port
    // filter, so the replies are compared with the port below.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // State 10 is the same state that the text tables print as 0A.
    message.request.idiag_states = 1u << 10; // TCP_LISTEN
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(descriptor, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(descriptor);
        return std::nullopt;
    }

    std::vector<uid_t> owners;
    // Aligned because the received bytes are read in place as nlmsghdr.
    alignas(nlmsghdr) char buffer[32768];
    // A dump can span several datagrams, so reading goes on until NLMSG_DONE. A failure before
    // that drops the owners gathered so far, since a partial list could miss a listener of someone
    // else.
    while (true) {
        const ssize_t received = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                ::close(descriptor);
                return owners;
            }
            // The length test has to come before the payload is read as inet_diag_msg.
            if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                ::close(descriptor);
                return std::nullopt;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(socket->id.idiag_sport) != port)
                continue;
            bool servesLoopback;
            if (family == AF_INET) {
                in_addr address{};
                // An IPv4 address fills only the first of the four words of idiag_src.
                std::memcpy(&address.s_addr, socket->id.idiag_src, 4);
                servesLoopback = canServeLoopback(address);
            } else {
                in6_addr address{};
                std::memcpy(address.s6_addr, socket->id.idiag_src, 16);
                servesLoopback = canServeLoopback(address);
            }
            if (servesLoopback)
                owners.push_back(socket->idiag_uid);
        }
    }
}

// One foreign uid is enough: with an effective uid of 1000, the owners 1000 and 1000 give
// currentUser, while 1000 and 0 give notCurrentUser. An empty list counts as notCurrentUser too,
// so isLocalServerHealthy rejects an answer for which no matching listener was found.
ListenerOwnership ownershipOf(const std::vector<uid_t>& owners) {
    if (owners.empty())
        return ListenerOwnership::notCurrentUser;
    const uid_t self = ::geteuid();
    for (uid_t owner : owners)
        if (owner != self)
            return ListenerOwnership::notCurrentUser;
    return ListenerOwnership::currentUser;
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
    // Files under /proc do not report their real size, so reading goes on until read returns 0.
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
    // lineStart is the position of the line feed before the next line, not of its first character.
    // A table without a line feed yields no owners.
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
            // At the end of the line this is npos, from which the next search finds nothing, so
            // the loop stops.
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
        // The uid is decimal, unlike the address, port and state.
        auto [end, error] = std::from_chars(columns[7].data(), columns[7].data() + columns[7].size(), uid);
        if (error != std::errc() || end != columns[7].data() + columns[7].size())
            continue;
        owners.push_back(uid);
    }
    return owners;
}

ListenerOwnership loopbackListenerOwnership(int port) {
    // The kernel's diagnostics walk only listening sockets; the text tables print every socket.
    std::optional<std::vector<uid_t>> diagnosed = diagnosedListenerOwners(port, AF_INET);
    if (diagnosed) {
        // The IPv4 owners are not judged alone: if the IPv6 query fails, both families are read
        // again from the tables.
        if (std::optional<std::vector<uid_t>> more = diagnosedListenerOwners(port, AF_INET6)) {
            diagnosed->insert(diagnosed->end(), more->begin(), more->end());
            return ownershipOf(*diagnosed);
        }
    }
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
    return ownershipOf(owners);
}

} // namespace norvale
