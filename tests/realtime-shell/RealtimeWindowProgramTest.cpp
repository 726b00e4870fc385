// The realtime window program on a private X display with a window manager: the panel appears under
// the mouse without taking the focus or a taskbar entry, follows "show_at_cursor", outlives the end
// of its input, and ends when its close button is clicked, writing nothing.
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace norvale {
namespace {

using testing::eventually;

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ChildProcessOptions;
using testing::TemporaryDirectory;

class RealtimeWindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        environment_ = {{"HOME", home_.path()},           {"XDG_CONFIG_HOME", home_.path()},
                        {"QT_QPA_PLATFORM", "xcb"},       {"WAYLAND_DISPLAY", std::nullopt},
                        {"NORVALE_UI_LOCALE", "en"},      {"NORVALE_DEBUG", std::nullopt},
                        {"XDG_RUNTIME_DIR", std::nullopt}};
        display_ = std::make_unique<testing::VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        environment_["DISPLAY"] = display_->name();
        windowManager_ = start("openbox", {});
        ASSERT_TRUE(eventually([&] {
            return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        })) << "the window manager never took over the display";
    }

    void TearDown() override {
        windowManager_.reset();
        display_.reset();
    }

    std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> arguments) {
        ChildProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = environment_;
        return std::make_unique<ChildProcess>(program, options);
    }

    std::string run(const std::string& program, std::vector<std::string> arguments) {
        testing::ProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = environment_;
        options.timeout = 10s;
        return testing::runProcess("/usr/bin/" + program, options).standardOutput;
    }

    std::string panelWindow() {
        std::string found = run("xdotool", {"search", "--onlyvisible", "--name", "^Norvale$"});
        return found.substr(0, found.find('\n'));
    }

    std::map<std::string, int> geometry(const std::string& window) {
        std::map<std::string, int> values;
        std::istringstream lines(run("xdotool", {"getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(lines, line);) {
            std::size_t equals = line.find('=');
            if (equals != std::string::npos && line.substr(0, equals) != "WINDOW")
                values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
        }
        return values;
    }

    TemporaryDirectory home_;
    std::map<std::string, std::optional<std::string>> environment_;
    std::unique_ptr<testing::VirtualDisplay> display_;
    std::unique_ptr<ChildProcess> windowManager_;
};

TEST_F(RealtimeWindowProgram, ShowsThePanelUnderTheMouseAndEndsWhenItsCloseButtonIsClicked) {
    run("xdotool", {"mousemove", "200", "150"});
    std::unique_ptr<ChildProcess> program = start(testing::builtProgram("NorvaleRealtimeWindow"), {});

    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = panelWindow()).empty(); })) << "the panel never appeared";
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

} // namespace
} // namespace norvale
