// The realtime window program on a private X display with a window manager: the panel appears under
// the mouse without taking the focus or a taskbar entry, follows "show_at_cursor", outlives the end
// of its input, and ends when its close button is clicked, writing nothing; when the display goes
// away, also while it starts, it ends at once with status 1, still writing nothing.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace norvale {
namespace {

using namespace std::chrono_literals;

// The program's start takes well over the usual bound when it runs under the sanitizers beside other
// tests on a busy machine; the bound is against hangs only.
constexpr auto startLimit = 60s;
using testing::ChildProcess;
using testing::eventually;
using testing::TemporaryDirectory;

class RealtimeWindowProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop_.ready()) << "the display or its window manager did not come up"; }

    std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> arguments) {
        return desktop_.start(program, std::move(arguments));
    }
    std::string run(const std::string& program, std::vector<std::string> arguments) {
        return desktop_.run(program, std::move(arguments));
    }
    std::string panelWindow() { return desktop_.panelWindow(); }
    std::map<std::string, int> geometry(const std::string& window) { return desktop_.geometry(window); }

    TemporaryDirectory home_;
    testing::DesktopSession desktop_{home_.path()};
};

TEST_F(RealtimeWindowProgram, ShowsThePanelUnderTheMouseAndEndsWhenItsCloseButtonIsClicked) {
    run("xdotool", {"mousemove", "200", "150"});
    std::unique_ptr<ChildProcess> program = start(testing::builtProgram("NorvaleRealtimeWindow"), {});

    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = panelWindow()).empty(); }, startLimit))
        << "the panel never appeared";
    // 62% × 34% of the 1280 × 800 screen, centred on the mouse and pushed inside the screen.
    std::map<std::string, int> first = geometry(window);
    EXPECT_EQ(first["WIDTH"], 794);
    EXPECT_EQ(first["HEIGHT"], 272);
    EXPECT_EQ(first["X"], 0);
    EXPECT_EQ(first["Y"], 14);

    std::string states = run("xprop", {"-id", window, "_NET_WM_STATE"});
    EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
    EXPECT_NE(states.find("_NET_WM_STATE_ABOVE"), std::string::npos) << states;
    EXPECT_NE(run("xdotool", {"getactivewindow"}).substr(0, window.size()), window);

    run("xdotool", {"mousemove", "900", "500"});
    ASSERT_TRUE(program->writeInput("not a command\n{\"type\":\"show_at_cursor\"}\n"));
    // Centred on the mouse, then pushed back inside the screen's right edge.
    ASSERT_TRUE(eventually([&] { return geometry(window)["X"] == 1280 - 794; })) << "the panel did not follow";
    std::map<std::string, int> moved = geometry(window);
    EXPECT_EQ(moved["Y"], 500 - 136);
    EXPECT_EQ(moved["WIDTH"], 794);

    // The end of the input ends only the reader.
    program->closeInput();
    EXPECT_FALSE(program->waitForExit(500ms));
    EXPECT_FALSE(panelWindow().empty());

    // The close square is 24 × 24, 18 in from the right and top edges.
    run("xdotool",
        {"mousemove", std::to_string(moved["X"] + moved["WIDTH"] - 30), std::to_string(moved["Y"] + 30), "click", "1"});
    EXPECT_TRUE(program->waitForExit(10s)) << "the program did not end after the close click";
    EXPECT_FALSE(program->readLine(100ms));
    EXPECT_TRUE(program->linesRead().empty());
}

TEST_F(RealtimeWindowProgram, EndsWithStatusOneAndWritesNothingWhenTheDisplayGoesAway) {
    const std::string errors = home_.path() + "/errors.txt";
    testing::ChildProcessOptions options;
    options.environment = desktop_.environment;
    options.standardErrorFile = errors;
    ChildProcess program(testing::builtProgram("NorvaleRealtimeWindow"), options);
    ASSERT_TRUE(eventually([&] { return !panelWindow().empty(); }, startLimit)) << "the panel never appeared";
    // Let the capture and the recognition of the first frames run before the display goes.
    std::this_thread::sleep_for(1s);

    desktop_.stopDisplay();
    ASSERT_TRUE(program.waitForExit(15s)) << "the program hung after its display went away";
    EXPECT_EQ(program.exitStatus(), 1);
    EXPECT_EQ(testing::fileLines(errors), std::vector<std::string>{});
    EXPECT_FALSE(program.readLine(100ms));
}

TEST(RealtimeWindowProgramStart, EndsWithStatusOneWhenTheDisplayGoesAwayWhileItStarts) {
    // The server ends when the program's own check of the display disconnects, before Qt connects.
    testing::VirtualDisplay display(1280, 800, testing::VirtualDisplay::LastClient::endsIt);
    ASSERT_FALSE(display.name().empty()) << "the display did not come up";
    TemporaryDirectory home;
    testing::ChildProcessOptions options;
    options.environment = {{"DISPLAY", display.name()},       {"HOME", home.path()},
                           {"XDG_CONFIG_HOME", home.path()},  {"QT_QPA_PLATFORM", "xcb"},
                           {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
    ChildProcess program(testing::builtProgram("NorvaleRealtimeWindow"), options);
    ASSERT_TRUE(program.waitForExit(startLimit)) << "the program went on without its display";
    EXPECT_EQ(program.exitStatus(), 1);
    EXPECT_FALSE(program.readLine(100ms));
}

} // namespace
} // namespace norvale
