// Xvfb on a random high display number, reporting readiness through -displayfd.
#include "tests/support/VirtualDisplay.h"

#include <chrono>
#include <filesystem>
#include <random>

namespace norvale::testing {

VirtualDisplay::VirtualDisplay(int width, int height, LastClient lastClient) {
    using namespace std::chrono_literals;
    // Well away from the low numbers other sessions take: X clients try the abstract socket first,
    // which the server's lock file does not guard. Unless asked to end then, the server must not reset
    // when its last client leaves, or the next one is turned away.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
        std::string number = std::to_string(std::uniform_int_distribution<int>(1000, 30000)(random));
        if (std::filesystem::exists("/tmp/.X" + number + "-lock"))
            continue;
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        ChildProcessOptions options;
        options.arguments = {":" + number, "-displayfd", "1",
                             "-screen",    "0",          screen,
                             "-nolisten",  "tcp",        lastClient == LastClient::endsIt ? "-terminate" : "-noreset"};
        server_ = std::make_unique<ChildProcess>("Xvfb", options);
        if (server_->readLine(15s) == number)
            name_ = ":" + number;
        else
            server_.reset();
    }
}

} // namespace norvale::testing
