// Whose socket listens on a loopback port, as the kernel tells it, so that a server
// another user put on a tier's port is never adopted.
#pragma once

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace norvale {

enum class ListenerOwnership {
    currentUser,    // every listener that can serve 127.0.0.1 on the port belongs to this user
    notCurrentUser, // one belongs to someone else, or none was found
    unknown,        // the tables cannot be read
};

// Compares the owners of the port's listening sockets bound to 127.0.0.1, to any address, or to
// the IPv4-mapped forms of these, with our effective uid. Asks the kernel's socket diagnostics,
// which list only listening sockets; where they do not answer, reads /proc/net/tcp and tcp6.
ListenerOwnership loopbackListenerOwnership(int port);

// The owners of the listening sockets on `port` in one table's text (the format of /proc/net/tcp,
// or of /proc/net/tcp6 when `ipv6`) that can serve 127.0.0.1. Malformed lines are skipped.
std::vector<uid_t> loopbackListenerOwners(std::string_view table, int port, bool ipv6);

} // namespace norvale
