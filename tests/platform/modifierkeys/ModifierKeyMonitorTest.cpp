// Modifier keys on a private X display, pressed and released with xdotool.
#include "platform/modifierkeys/ModifierKeyMonitor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace norvale {
namespace {

using testing::eventually;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives each test its own Xvfb server. The monitor is left for the test to open, so that keys can
// be pressed before or after that moment.
class ModifierKeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A display number of our own, away from the low numbers other sessions take.
        std::mt19937 random(std::random_device{}());
        // Tries up to 20 display numbers and stops at the first server that answers. Numbers with
        // a lock file are skipped, yet they use up an attempt.
        for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
            std::string number = std::to_string(std::uniform_int_distribution<int>(1000, 30000)(random));
            if (fs::exists("/tmp/.X" + number + "-lock"))
                continue;
            // With -displayfd 1 the server writes its display number to standard output once it is
            // ready. With -noreset it keeps its state when the last client leaves; otherwise a key
            // held down by an xdotool run could be forgotten when that run ends.
            testing::ChildProcessOptions options;
            options.arguments = {":" + number, "-displayfd", "1",   "-screen", "0",
                                 "640x480x24", "-nolisten",  "tcp", "-noreset"};
            server_ = std::make_unique<testing::ChildProcess>("Xvfb", options);
            // Reading the line waits for the start and confirms the number at once. On a timeout
            // or another number the server is dropped and the loop tries again.
            if (server_->readLine(15s) == number)
                display_ = ":" + number;
            else
                server_.reset();
        }
        ASSERT_TRUE(server_) << "Xvfb did not start";
    }

    void TearDown() override {
        monitor_.reset(); // before the server goes away
        server_.reset();
    }

    // Returns when xdotool has ended, which does not mean that the monitor has seen the keys yet;
    // hence flagsBecome(). A failed ASSERT leaves only this helper.
    void xdotool(std::vector<std::string> arguments) {
        testing::ProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = {{"DISPLAY", display_}};
        options.timeout = 10s;
        ASSERT_EQ(testing::runProcess("xdotool", options).exitStatus, 0);
    }

    // Key events reach the monitor with a delay, so the flags are polled for up to 5 s. The
    // comparison is exact: an extra flag fails as well as a missing one.
    bool flagsBecome(std::uint64_t expected) {
        return eventually([&] { return monitor_->flags() == expected; }, 5s);
    }

    std::string display_;
    std::unique_ptr<testing::ChildProcess> server_;
    std::unique_ptr<ModifierKeyMonitor> monitor_;
};

TEST_F(ModifierKeyMonitorTest, FollowsModifierKeysPressedAnywhere) {
    monitor_ = ModifierKeyMonitor::open(display_);
    ASSERT_TRUE(monitor_);
    EXPECT_EQ(monitor_->flags(), 0u);

    xdotool({"keydown", "Shift_L"});
    EXPECT_TRUE(flagsBecome(ModifierKeyFlags::shift));
    xdotool({"keydown", "Control_R"});
    // The flags add up while several keys are held, and the right-hand Control key sets the
    // general control flag.
    EXPECT_TRUE(flagsBecome(ModifierKeyFlags::shift | ModifierKeyFlags::control));
    xdotool({"keyup", "Control_R", "keyup", "Shift_L"});
    EXPECT_TRUE(flagsBecome(0));

    struct Case {
        const char* key;
        std::uint64_t flags;
    } cases[] = {{"Alt_L", ModifierKeyFlags::option},
                 {"Super_L", ModifierKeyFlags::command},
                 {"Shift_R", ModifierKeyFlags::shift}};
    for (const Case& c : cases) {
        xdotool({"keydown", c.key});
        EXPECT_TRUE(flagsBecome(c.flags)) << c.key;
        xdotool({"keyup", c.key});
        // Waiting for zero keeps a flag of this key from running into the next case.
        EXPECT_TRUE(flagsBecome(0)) << c.key;
    }

    // Other keys, Caps Lock among them, set nothing.
    xdotool({"keydown", "a", "keydown", "Caps_Lock"});
    // The flags are zero already, so polling would succeed at once and prove nothing. The pause
    // gives the events time to arrive first.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(monitor_->flags(), 0u);
    xdotool({"keyup", "a", "keyup", "Caps_Lock"});
}

TEST_F(ModifierKeyMonitorTest, StartsFromTheKeysAlreadyHeld) {
    xdotool({"keydown", "Shift_L"});
    monitor_ = ModifierKeyMonitor::open(display_);
    ASSERT_TRUE(monitor_);
    // The key went down before the monitor existed, so no press event can tell it. The flags are
    // read without waiting because the state must be known when open() returns.
    EXPECT_EQ(monitor_->flags(), ModifierKeyFlags::shift);
    xdotool({"keyup", "Shift_L"});
    EXPECT_TRUE(flagsBecome(0));
}

TEST(ModifierKeyMonitorWithoutDisplayTest, GivesNoMonitorForADisplayThatDoesNotAnswer) {
    // Names screen 7 of display 29999. A failed connection has to come back as an empty pointer,
    // not as an exception.
    EXPECT_FALSE(ModifierKeyMonitor::open(":29999.7"));
}

} // namespace
} // namespace norvale
