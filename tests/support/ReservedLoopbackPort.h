// A loopback port kept for one test while it lives, so that tests running side by side never pick the
// same one for the servers they start.
#pragma once

namespace norvale::testing {

// A free port below the kernel's range of ephemeral ports (where no socket bound to port 0 and no
// outgoing connection lands) and below the ports the realtime program draws for its server, claimed
// for the whole machine by an abstract Unix socket named after it: another test's reservation of that
// port fails while this one holds the claim, and the claim ends with this object or its process.
// Nothing listens on the port when it is handed out.
class ReservedLoopbackPort {
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

    int port() const { return port_; }

private:
    int port_ = 0;
    int claim_ = -1;
};

} // namespace norvale::testing
