#include "tests/support/RunningWindowManager.h"

namespace norvale::testing {

std::unique_ptr<ChildProcess> startRunningOpenbox(ChildProcessOptions options, std::chrono::milliseconds limit) {
    // openbox runs its start-up command once it has finished starting; the command's output is its own.
    const std::string running = "openbox is running";
    options.arguments = {"--startup", "echo " + running};
    auto windowManager = std::make_unique<ChildProcess>("/usr/bin/openbox", options);
    if (!windowManager->waitForLine(running, limit))
        return nullptr;
    return windowManager;
}

} // namespace norvale::testing
