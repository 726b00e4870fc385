// Reading the owners of a port's listening sockets from the kernel's TCP tables.
#include "common/localserver/LocalServerListener.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvale {
namespace {

const char* ipv4Table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:7F24 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
    "   1: 00000000:7F25 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 2 1 0 100 0 0 10 0\n"
    "   2: 0100007F:7F25 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1002        0 3 1 0 100 0 0 10 0\n"
    "   3: 0501A8C0:7F24 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 4 1 0 100 0 0 10 0\n"
    "   4: garbage\n";

// All three rows listen on the same port, so only the address decides. It is printed as four
// 32-bit words: row 0 is the wildcard ::, row 1 is ::1 and row 2 is ::ffff:127.0.0.1.
const char* ipv6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:7F24 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1004        0 5 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000001000000:7F24 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1005        0 6 1 0 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:7F24 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1006        0 7 1 0 100 0 0 10 0\n";

TEST(LocalServerListenerTest, FindsOwnersOfListenersThatServeLoopback) {
    // 0x7F24 = 32548. A listener on 192.168.1.5 and a connected socket do not count.
    EXPECT_EQ(loopbackListenerOwners(ipv4Table, 32548, false), (std::vector<uid_t>{1000}));
    // 0x7F25 = 32549. Row 2 has this port too, but in state 01, so uid 1002 must not appear.
    EXPECT_EQ(loopbackListenerOwners(ipv4Table, 32549, false), (std::vector<uid_t>{1001}));
    // 40000 is 0x9C40, which occurs only as the remote port of row 2; the remote column must not
    // match.
    EXPECT_TRUE(loopbackListenerOwners(ipv4Table, 40000, false).empty());
    // The IPv6 wildcard and the mapped 127.0.0.1 count; ::1 cannot answer 127.0.0.1.
    EXPECT_EQ(loopbackListenerOwners(ipv6Table, 32548, true), (std::vector<uid_t>{1004, 1006}));
}

TEST(LocalServerListenerTest, RecognisesOurOwnListener) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, and getsockname() below has to
    // read it back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    // The socket belongs to this process, so the kernel lists it under the user running the test.
    EXPECT_EQ(loopbackListenerOwnership(port), ListenerOwnership::currentUser);
    ::close(listener);
    // A port without a listener gives the same answer as one held by somebody else, so callers
    // cannot tell the two apart by it.
    EXPECT_EQ(loopbackListenerOwnership(port), ListenerOwnership::notCurrentUser); // nothing listens any more
}

} // namespace
} // namespace norvale
