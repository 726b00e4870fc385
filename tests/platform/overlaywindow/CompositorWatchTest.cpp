// The compositor watch on a private X display while xcompmgr starts and ends.
#include "platform/overlaywindow/CompositorWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>

namespace norvale {
namespace {

using namespace std::chrono_literals;

// Waits on the watch's descriptor (at most `limit`) and reads its events until the state changes.
bool waitForChange(CompositorWatch& watch, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{watch.fileDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, 100);
        if (watch.processEvents())
            return true;
    }
    return false;
}

TEST(CompositorWatchTest, FollowsACompositingManagerThatStartsAndEnds) {
    testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    testing::ScopedEnvironment displayVariable("DISPLAY", display.name());

    CompositorWatch watch;
    ASSERT_GE(watch.fileDescriptor(), 0);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_FALSE(watch.processEvents());

    testing::ChildProcessOptions options;
    options.environment = {{"DISPLAY", display.name()}};
    auto compositor = std::make_unique<testing::ChildProcess>("/usr/bin/xcompmgr", options);
    ASSERT_TRUE(waitForChange(watch, 10s)) << "the compositor's arrival was not seen";
    EXPECT_TRUE(watch.isRunning());
    // A watch made now sees it at once.
    EXPECT_TRUE(CompositorWatch().isRunning());

    compositor.reset();
    ASSERT_TRUE(waitForChange(watch, 10s)) << "the compositor's departure was not seen";
    EXPECT_FALSE(watch.isRunning());
}

TEST(CompositorWatchTest, IsInertWithoutADisplay) {
    testing::ScopedEnvironment displayVariable("DISPLAY", std::nullopt);
    CompositorWatch watch;
    EXPECT_EQ(watch.fileDescriptor(), -1);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_FALSE(watch.processEvents());
}

} // namespace
} // namespace norvale
