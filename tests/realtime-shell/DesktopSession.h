// A private X display with openbox (and, when asked, the xcompmgr compositing manager) for tests that
// run the realtime window program among real windows, with the little the tests ask of the desktop:
// starting programs on it, running xdotool and xprop, and finding the panel and its geometry.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RunningWindowManager.h"
#include "tests/support/VirtualDisplay.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvale::testing {

class DesktopSession {
public:
    // `home` becomes HOME and XDG_CONFIG_HOME of every program started here.
    explicit DesktopSession(const std::string& home) {
        environment = {{"HOME", home},
                       {"XDG_CONFIG_HOME", home},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"NORVALE_UI_LOCALE", "en"},
                       {"NORVALE_DEBUG", std::nullopt},
                       {"XDG_RUNTIME_DIR", std::nullopt}};
        display_ = std::make_unique<VirtualDisplay>();
        if (display_->name().empty())
            return;
        environment["DISPLAY"] = display_->name();
        windowManager_ = startRunningOpenbox({{}, environment});
        ready_ = windowManager_ != nullptr;
    }

    ~DesktopSession() {
        compositor_.reset();
        windowManager_.reset();
        display_.reset();
    }

    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Whether the display came up and the window manager took it over.
    bool ready() const { return ready_; }
    const std::string& displayName() const { return display_->name(); }

    // Ends the X server now, as when the display goes away under every program of the session.
    void stopDisplay() { display_->stop(); }

    void startCompositor() { compositor_ = start("/usr/bin/xcompmgr", {}); }
    void stopCompositor() { compositor_.reset(); }

    std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> arguments,
                                        const std::map<std::string, std::optional<std::string>>& extra = {}) {
        ChildProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = environment;
        for (const auto& [name, value] : extra)
            options.environment[name] = value;
        return std::make_unique<ChildProcess>(program, options);
    }

    // Runs /usr/bin/<program> to its end and gives its standard output.
    std::string run(const std::string& program, std::vector<std::string> arguments) {
        ProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = environment;
        options.timeout = std::chrono::seconds(30);
        return runProcess("/usr/bin/" + program, options).standardOutput;
    }

    // The first visible window whose name matches the regular expression, or "".
    std::string window(const std::string& namePattern) {
        std::string found = run("xdotool", {"search", "--onlyvisible", "--name", namePattern});
        return found.substr(0, found.find('\n'));
    }

    std::string panelWindow() { return window("^Norvale$"); }

    // X, Y, WIDTH, HEIGHT of a window in root coordinates.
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

    std::map<std::string, std::optional<std::string>> environment;

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> compositor_;
    bool ready_ = false;
};

} // namespace norvale::testing
