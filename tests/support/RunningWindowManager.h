// openbox on a test's private display, started so that it is known to be running: while it starts up
// it manages the windows mapped in that moment but activates none of them, and on a busy machine that
// moment lasts long after it announced itself on the root window.
#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <memory>

namespace norvale::testing {

// Starts openbox with `options` (the display is in their environment) and waits until it has finished
// starting, at most `limit`. Gives nothing when it did not finish in time.
std::unique_ptr<ChildProcess> startRunningOpenbox(ChildProcessOptions options,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace norvale::testing
