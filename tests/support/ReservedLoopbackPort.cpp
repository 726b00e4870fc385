// Ports claimed through abstract Unix socket names, checked free on loopback.
#include "tests/support/ReservedLoopbackPort.h"

#include "common/localserver/LocalServerPort.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace norvale::testing {

namespace {

// Below Linux's default ephemeral range (32768-60999) and below the range the realtime program draws
// its private server's port from (24000-42000).
constexpr int firstPort = 12000;
constexpr int lastPort = 23999;

// Holds the machine-wide claim on `port`, or -1 when another process holds it.
int claimPort(int port) {
    const int claim = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim < 0)
        return -1;
    const std::string name = "norvale-test-port-" + std::to_string(port);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: a leading zero byte, then the name, no file.
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(claim, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(claim);
        return -1;
    }
    return claim;
}

} // namespace

ReservedLoopbackPort::ReservedLoopbackPort() {
    // Each draw claims its port first, so that no other test can take it between the check and here.
    const auto claimedAndFree = [this](int port) {
        claim_ = claimPort(port);
        if (claim_ >= 0 && isLoopbackPortFree(port))
            return true;
        if (claim_ >= 0)
            ::close(claim_);
        claim_ = -1;
        return false;
    };
    port_ = randomFreeLoopbackPort(firstPort, lastPort, claimedAndFree, 1000);
    if (claim_ < 0)
        throw std::runtime_error("no free loopback port to reserve");
}

ReservedLoopbackPort::~ReservedLoopbackPort() {
    if (claim_ >= 0)
        ::close(claim_);
}

} // namespace norvale::testing
