// The desktop commands inside a real session: a private X display with a window manager, a session
// bus, the accessibility bus, and text-field windows of our own.
#include "common/JsonRecord.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RunningWindowManager.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace norvale {
namespace {

using testing::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ChildProcessOptions;
using testing::VirtualDisplay;
using Environment = std::map<std::string, std::optional<std::string>>;

// SetUp tries both paths and its loop does not stop at the first hit, so when both are executable
// the later one is used.
const char* const busLauncherLocations[] = {"/usr/libexec/at-spi-bus-launcher",
                                            "/usr/lib/at-spi2-core/at-spi-bus-launcher"};

// Each test gets a fresh object of this class, so the processes, display and runtime folder are
// its own. The parts share environment_: SetUp adds an address to it as each server comes up, and
// start() and backend() hand a copy to what they launch, so later changes do not reach processes
// already running.
class DesktopSession : public ::testing::Test {
protected:
    // The order follows from what each step needs: the window manager needs DISPLAY, and the
    // accessibility launcher needs the session bus address. A failed ASSERT returns from here;
    // gtest then skips the test body but still calls TearDown.
    void SetUp() override {
        ::chmod(runtime_.path().c_str(), 0700);
        // HOME and the runtime folder point into the temporary directory, which keeps the
        // account's own files out of the test. The xcb platform makes Qt programs open X11
        // windows, the kind the private display can show.
        environment_ = {{"XDG_RUNTIME_DIR", runtime_.path()}, {"HOME", runtime_.path()},
                        {"XDG_DATA_HOME", std::nullopt},      {"XDG_DATA_DIRS", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},    {"AT_SPI_BUS_ADDRESS", std::nullopt},
                        {"QT_QPA_PLATFORM", "xcb"},           {"NO_AT_BRIDGE", std::nullopt}};

        // The session bus lives as long as our pipe to `cat` stays open.
        bus_ = start("dbus-run-session", {"--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"});
        // The shell prints the address before it turns into cat, so receiving this line also shows
        // that the bus is up.
        std::optional<std::string> address = bus_->readLine(15s);
        ASSERT_TRUE(address && !address->empty()) << "the session bus did not start";
        environment_["DBUS_SESSION_BUS_ADDRESS"] = *address;

        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        environment_["DISPLAY"] = display_->name();

        windowManager_ = testing::startRunningOpenbox({{}, environment_});
        ASSERT_TRUE(windowManager_) << "the window manager never finished starting";
        const char* launcher = nullptr;
        for (const char* location : busLauncherLocations)
            if (::access(location, X_OK) == 0)
                launcher = location;
        ASSERT_NE(launcher, nullptr) << "at-spi-bus-launcher is not installed";
        accessibilityBus_ = start(launcher, {"--launch-immediately"});
        // Readiness is polled through the backend. Each try runs a new process and compares the
        // raw output, so even extra spaces in the JSON would count as not ready.
        ASSERT_TRUE(eventually([&] { return backend("permission_status", "{}") == R"({"accessibility":true})"; }))
            << "the accessibility bus never answered";
    }

    // Clients go before the servers they talk to, in the reverse of the order in SetUp. The member
    // destructors alone would drop display_ before windowManager_, because display_ is declared
    // later. Resetting a null pointer does nothing, so this also works after a SetUp that stopped
    // halfway.
    void TearDown() override {
        fixtures_.clear();
        accessibilityBus_.reset();
        windowManager_.reset();
        display_.reset();
        if (bus_) {
            // End of input makes cat exit, and dbus-run-session ends the bus once its command has
            // finished. The wait gives it time to do so before the object is destroyed.
            bus_->closeInput();
            bus_->waitForExit(5s);
        }
        bus_.reset();
    }

    std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> arguments) {
        ChildProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = environment_;
        return std::make_unique<ChildProcess>(program, options);
    }

    // Runs one backend command in the session; gives its standard output without the line feed.
    std::string backend(const std::string& command, const std::string& request) {
        testing::ProcessOptions options;
        options.arguments = {command};
        options.standardInput = request + "\n";
        options.environment = environment_;
        // The backend sees only the desktop entries the test writes.
        options.environment["XDG_DATA_HOME"] = (fs::path(runtime_.path()) / "data").string();
        // Neither data folder exists until a test creates it, so applications installed on the
        // machine cannot affect the identifiers. The change is made to the copy in options;
        // environment_ keeps its own values.
        options.environment["XDG_DATA_DIRS"] = (fs::path(runtime_.path()) / "system-data").string();
        options.timeout = 20s;
        testing::ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
        // gtest's ASSERT macros need a function returning void, so a failure is recorded here and
        // the output is still returned.
        EXPECT_EQ(result.exitStatus, 0) << command << ": " << result.standardError;
        std::string output = result.standardOutput;
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    Json backendJson(const std::string& command, const std::string& request) {
        return Json::parse(backend(command, request));
    }

    // An answer without a process becomes nullopt, which compares unequal to a pid, so callers can
    // poll this while no window is in front.
    std::optional<std::int64_t> frontmostProcess() {
        Json frontmost = backendJson("frontmost_application", "{}");
        if (!frontmost.contains("processIdentifier"))
            return std::nullopt;
        return frontmost["processIdentifier"].get<std::int64_t>();
    }

    // Starts a text-field window and waits until it is in front and its text is in the tree.
    ChildProcess& startFixture(const std::string& text, int selectionStart, int selectionLength,
                               std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--text",
                                           text,
                                           "--selection-start",
                                           std::to_string(selectionStart),
                                           "--selection-length",
                                           std::to_string(selectionLength)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // fixtures_ owns the process until TearDown. The reference returned below is to the
        // ChildProcess itself, not to the vector's slot, so it stays valid when a later fixture
        // makes the vector grow.
        fixtures_.push_back(start(testing::builtProgram("NorvaleTextFieldFixture"), arguments));
        ChildProcess& fixture = *fixtures_.back();
        // The fixture prints its text once at the start. That line counts in linesRead(), which is
        // why a field that never changed has a count of 1.
        EXPECT_EQ(fixture.readLine(15s), text) << "the fixture did not start";
        // Because of this wait, the fixture started last is the one in front when the call
        // returns; tests rely on that to put one window behind another.
        EXPECT_TRUE(eventually([&] { return frontmostProcess() == fixture.pid(); })) << "never came to the front";
        EXPECT_TRUE(eventually([&] {
            Json reading = backendJson("selected_text", "{}");
            std::string reason = reading["debug"]["reason"];
            // A caret without a selection gives no_selected_text, which is enough here: the field
            // was found.
            return reason != "no_focused_element";
        })) << "its text field never appeared in the accessibility tree";
        return fixture;
    }

    std::string replaceRequest(pid_t origin, const std::string& text) {
        Json request = {{"originProcessId", origin}, {"replacementText", text}};
        return request.dump();
    }

    testing::TemporaryDirectory runtime_;
    Environment environment_;
    std::unique_ptr<ChildProcess> bus_, windowManager_, accessibilityBus_;
    std::unique_ptr<VirtualDisplay> display_;
    std::vector<std::unique_ptr<ChildProcess>> fixtures_;
};

TEST_F(DesktopSession, ReadsTheSelectionOfTheFrontmostWindow) {
    // The fixture's window class maps it to this entry.
    fs::path entries = fs::path(runtime_.path()) / "data/applications";
    fs::create_directories(entries);
    std::ofstream(entries / "org.example.TextField.desktop")
        << "[Desktop Entry]\nType=Application\nName=Text field\nExec=text-field\n"
           "StartupWMClass=NorvaleTextFieldFixture\n";

    // The offsets count UTF-16 units: two letters, two units for the emoji and one space make 5,
    // and "hello" takes the next 5. Counted in code points, 5 would point at the "e".
    ChildProcess& fixture = startFixture("ab😀 hello world", 5, 5);

    Json reading = backendJson("selected_text", "{}");
    EXPECT_EQ(reading["text"], "hello") << reading.dump();
    EXPECT_EQ(reading["debug"]["reason"], "selected_text");
    EXPECT_EQ(reading["debug"]["source"], "AXSelectedText");
    EXPECT_EQ(reading["debug"]["trusted"], true);
    EXPECT_EQ(reading["debug"]["frontmostProcessId"], fixture.pid());
    EXPECT_EQ(reading["debug"]["frontmostBundleId"], "org.example.TextField");
    EXPECT_TRUE(reading["debug"].contains("focusedRole"));
    ASSERT_TRUE(reading.contains("selectionRect")) << reading.dump();
    EXPECT_GT(reading["selectionRect"]["width"].get<double>(), 1);
    EXPECT_GT(reading["selectionRect"]["height"].get<double>(), 1);

    Json frontmost = backendJson("frontmost_application", "{}");
    EXPECT_EQ(frontmost["processIdentifier"], fixture.pid());
    EXPECT_EQ(frontmost["bundleIdentifier"], "org.example.TextField");
}

TEST_F(DesktopSession, ReplacesTheSelectionOfAWindowBehindAnother) {
    ChildProcess& origin = startFixture("ab😀 hello world", 5, 5);
    ChildProcess& other = startFixture("another window", 0, 7);
    // Without this check the test could pass with the origin already in front, and would show
    // nothing about activation.
    ASSERT_EQ(frontmostProcess(), other.pid());

    Json reply = backendJson("replace_selected_text", replaceRequest(origin.pid(), "  WORLD🎉\n"));
    EXPECT_EQ(reply, Json::parse(R"({"replaced":true,"reason":"replaced_accessibility_value"})"));
    // The blanks around the replacement are trimmed; the spaces seen around the new word are those
    // of the old text.
    EXPECT_TRUE(origin.waitForLine("ab😀 WORLD🎉 world", 10s)) << "the field never showed the new text";
    EXPECT_EQ(frontmostProcess(), origin.pid());

    Json reading = backendJson("selected_text", "{}");
    EXPECT_EQ(reading["text"], "WORLD🎉");    // the inserted text ends up selected
    EXPECT_EQ(other.linesRead().size(), 1u); // the other window's text never changed
}

TEST_F(DesktopSession, BlankReplacementActivatesNothing) {
    ChildProcess& origin = startFixture("keep this", 0, 4);
    ChildProcess& other = startFixture("in front", 0, 2);
    // A space, a line feed and a tab trim to nothing, which counts as an empty replacement and not
    // as a wish to delete the selection.
    Json reply = backendJson("replace_selected_text", replaceRequest(origin.pid(), " \n\t"));
    EXPECT_EQ(reply, Json::parse(R"({"replaced":false,"reason":"empty_replacement"})"));
    std::this_thread::sleep_for(400ms); // an activation would have shown by now
    EXPECT_EQ(frontmostProcess(), other.pid());
    EXPECT_EQ(origin.linesRead().size(), 1u);
}

TEST_F(DesktopSession, ReadOnlyFieldIsNotSettable) {
    ChildProcess& origin = startFixture("read only text", 0, 4, {"--read-only"});
    startFixture("in front", 0, 2);
    Json reply = backendJson("replace_selected_text", replaceRequest(origin.pid(), "new"));
    EXPECT_EQ(reply, Json::parse(R"({"replaced":false,"reason":"value_not_settable"})"));
    EXPECT_EQ(frontmostProcess(), origin.pid()); // activation happens before the field is examined
}

TEST_F(DesktopSession, CaretWithoutSelectionHasNoSelectedText) {
    ChildProcess& fixture = startFixture("just a caret", 3, 0);
    Json reading = backendJson("selected_text", "{}");
    EXPECT_EQ(reading["text"], "");
    EXPECT_EQ(reading["debug"]["reason"], "no_selected_text");
    EXPECT_TRUE(reading["debug"].contains("focusedRole"));
    EXPECT_FALSE(reading.contains("selectionRect"));
    // With just a caret the command refuses; it does not insert the text at the caret.
    Json reply = backendJson("replace_selected_text", replaceRequest(fixture.pid(), "new"));
    EXPECT_EQ(reply, Json::parse(R"({"replaced":false,"reason":"no_selected_text"})"));
}

TEST_F(DesktopSession, ActivationBringsAnApplicationToTheFront) {
    ChildProcess& behind = startFixture("behind", 0, 0);
    ChildProcess& front = startFixture("front", 0, 0);
    ASSERT_EQ(frontmostProcess(), front.pid());
    EXPECT_EQ(backend("activate_application", Json{{"originProcessId", behind.pid()}}.dump()), R"({"activated":true})");
    // Checked without polling, so the command must not answer before the switch can be seen.
    EXPECT_EQ(frontmostProcess(), behind.pid());
    // A process without a window is no application to activate.
    EXPECT_EQ(backend("activate_application", Json{{"originProcessId", ::getpid()}}.dump()), R"({"activated":false})");
    EXPECT_EQ(frontmostProcess(), behind.pid());
}

TEST_F(DesktopSession, AccessibilityChangesOfTheFrontmostWindowBecomeDebouncedEvents) {
    ChildProcess& fixture = startFixture("watch me", 0, 0);
    auto probe = start(testing::builtProgram("NorvaleAccessibilityEventProbe"), {});
    // Attaching to the frontmost window gives the first event.
    std::string attached = "event " + std::to_string(fixture.pid());
    ASSERT_TRUE(probe->waitForLine(attached, 15s)) << "no event after attaching";
    // Typing into the field changes its value: one more event.
    auto typing = start("xdotool", {"type", "--delay", "20", "abc"});
    ASSERT_TRUE(probe->waitForLine(attached, 15s)) << "no event after typing";
    // The field may print lines with part of the typing first, so each try reads one more line
    // until one holds all three letters.
    EXPECT_TRUE(eventually([&] {
        std::optional<std::string> text = fixture.readLine(1s);
        return text && text->find("abc") != std::string::npos;
    })) << "the typing never reached the field";
    probe->closeInput();
    EXPECT_TRUE(probe->waitForExit(5s));
}

} // namespace
} // namespace norvale
