// Port variables: trimmed, strictly decimal, 1024...65535, consulted in order.
#include "common/localserver/LocalServerPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvale {
namespace {

// A socket closed at the end of the scope.
class Socket {
public:
    // If socket() fails the descriptor is -1, which close() skips.
    Socket() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() { close(); }
    // A copy would close the same descriptor a second time, perhaps after the kernel had given the
    // number to another socket.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int descriptor() const { return descriptor_; }
    void close() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        // With -1 stored, a test can close early and the destructor then does nothing.
        descriptor_ = -1;
    }
    // Asks the kernel, so it works for a listener bound to port 0 and for a client whose port was
    // picked by connect(). If getsockname() fails, the zeroed address gives port 0.
    int localPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

private:
    int descriptor_;
};

// Port 0 leaves the choice to the kernel when the address is bound. Address and port go in network
// byte order.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Listens on a port the kernel chooses, with the reuse options a local server sets.
void listenOnSomePort(const Socket& socket, bool reusePort) {
    const int on = 1;
    if (reusePort) {
        // The option has to be set before bind() to have an effect on it. A failed ASSERT leaves
        // only this helper, which must therefore return void; the calling test carries on.
        ASSERT_EQ(::setsockopt(socket.descriptor(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    }
    const sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(socket.descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket.descriptor(), 4), 0);
}

TEST(LocalServerPortTest, ParsesOnlyTrimmedDecimalsInRange) {
    struct Case {
        const char* value;
        std::optional<int> expected;
    };
    // The edges of the range stand next to their neighbours: 1024 and 65535 pass, 1023 and 65536
    // do not. One leading plus is accepted, two are not. The longest number does not fit an
    // integer and must be refused rather than wrapped, and full-width digits do not count as
    // decimals.
    const Case cases[] = {
        {"33000", 33000},
        {"+33000", 33000},
        {" 40000 ", 40000},
        {"\t40000\n", 40000},
        {"1024", 1024},
        {"65535", 65535},
        {"1023", std::nullopt},
        {"65536", std::nullopt},
        {"-33000", std::nullopt},
        {"33000x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++33000", std::nullopt},
        {"3 3000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0x7F00", std::nullopt},
        {"３３０００", std::nullopt},
    };
    for (const Case& example : cases)
        EXPECT_EQ(parseLocalServerPort(example.value), example.expected) << '"' << example.value << '"';
}

TEST(LocalServerPortTest, TakesTheFirstVariableThatGivesAPort) {
    // The environment belongs to the whole process, so both variables are cleared before the first
    // check and again at the end.
    const std::vector<std::string> keys{"NORVALE_TEST_FIRST_PORT", "NORVALE_TEST_SECOND_PORT"};
    ::unsetenv("NORVALE_TEST_FIRST_PORT");
    ::unsetenv("NORVALE_TEST_SECOND_PORT");
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 32548);

    ::setenv("NORVALE_TEST_FIRST_PORT", "70000", 1);
    ::setenv("NORVALE_TEST_SECOND_PORT", " 40000 ", 1);
    // 70000 is above 65535, so the first variable is passed over and the search goes on to the
    // second instead of falling back to 32548.
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 40000);

    ::setenv("NORVALE_TEST_FIRST_PORT", "33000", 1);
    // Both variables now hold a usable port, so the order of the keys decides.
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 33000);

    ::setenv("NORVALE_TEST_FIRST_PORT", "", 1);
    ::setenv("NORVALE_TEST_SECOND_PORT", "80", 1);
    // An empty value and a port below 1024 are both passed over, which leaves the fallback.
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 32548);
    ::unsetenv("NORVALE_TEST_FIRST_PORT");
    ::unsetenv("NORVALE_TEST_SECOND_PORT");
}

TEST(LocalServerPortTest, APortHeldByAListenerOrAConnectionIsNotFree) {
    // With SO_REUSEPORT on the listener, another socket of the same user that sets the option too
    // could still bind the port. The check has to call it taken in both cases.
    for (const bool reusePort : {false, true}) {
        Socket listener;
        listenOnSomePort(listener, reusePort);
        const int port = listener.localPort();
        EXPECT_FALSE(isLoopbackPortFree(port)) << "reuse port " << reusePort;

        Socket client;
        const sockaddr_in address = loopback(port);
        // The kernel completes the connection from the listen backlog, so no accept() is needed.
        ASSERT_EQ(::connect(client.descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Nothing listens on the client's port; only the connection holds it. Looking for
        // listeners alone would miss this.
        EXPECT_FALSE(isLoopbackPortFree(client.localPort())) << "the port of an open connection";
    }
    // A listener that never had a connection leaves its port free the moment it closes.
    Socket listener;
    // A new listener is used because a closed connection can keep its port in TIME_WAIT for a
    // while.
    listenOnSomePort(listener, false);
    const int port = listener.localPort();
    listener.close();
    EXPECT_TRUE(isLoopbackPortFree(port));
}

TEST(LocalServerPortTest, DrawsOnlyPortsTheCheckFindsFree) {
    // With four candidates and 1000 even draws, the chance of never meeting 24002 is 0.75 to the
    // power of 1000, which is practically zero.
    EXPECT_EQ(randomFreeLoopbackPort(
                  24000, 24003, [](int candidate) { return candidate == 24002; }, 1000),
              24002);

    // With every port taken it stops after the given number of draws, all within the range.
    std::set<int> drawn;
    int checks = 0;
    // The predicate counts its calls and records each candidate, then refuses it, so the limit of
    // 50 draws is what ends the search.
    const int lastDrawn = randomFreeLoopbackPort(
        24000, 24003,
        [&](int candidate) {
            ++checks;
            drawn.insert(candidate);
            return false;
        },
        50);
    EXPECT_EQ(checks, 50);
    // When the draws run out the result is still a port that was tried, not an error value, so a
    // caller may receive a port that is in use.
    EXPECT_TRUE(drawn.contains(lastDrawn));
    // The set is sorted, so its first and last elements are the smallest and largest port drawn.
    EXPECT_GE(*drawn.begin(), 24000);
    EXPECT_LE(*drawn.rbegin(), 24003);
}

} // namespace
} // namespace norvale
