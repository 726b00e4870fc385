// Starting a private Xvfb.
#include "tests/support/PrivateXDisplay.h"

#include <chrono>
#include <filesystem>
#include <random>

namespace norvale::testing {

PrivateXDisplay::PrivateXDisplay(const std::string& screen) {
    // X clients try the abstract socket first, which the server's lock file does not guard, so the
    // number is picked at random among high ones. The server must not reset when its last client
    // leaves, or the next one is turned away.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
        std::string number = std::to_string(std::uniform_int_distribution<int>(1000, 30000)(random));
        if (std::filesystem::exists("/tmp/.X" + number + "-lock"))
            continue;
        ChildProcessOptions options;
        options.arguments = {":" + number, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
        try {
            server_ = std::make_unique<ChildProcess>("Xvfb", options);
        } catch (const std::exception&) {
            return; // not installed
        }
        if (server_->readLine(std::chrono::seconds(15)) == number)
            name_ = ":" + number;
        else
            server_.reset();
    }
}

} // namespace norvale::testing
