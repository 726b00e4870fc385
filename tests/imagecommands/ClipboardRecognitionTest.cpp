// "ocr_clipboard_image" on a private X display: another process owns the clipboard, the backend
// reads it.
#include "tests/support/ProcessRunner.h"
#include "tests/support/images/RenderedText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Checks recognition of a clipboard image with processes it starts and ends by hand.
// PrivateDisplay runs Xvfb through Child and learns the display number over a pipe; a second Child
// runs xclip as the clipboard owner; the backend then runs on the same display and its JSON answer
// is compared. A test must wait with clipboardOffers between starting the owner and asking the
// backend, because the owner takes the clipboard some time after its process starts. Child objects
// end their process when they go, so their scope decides how long the clipboard is filled.
extern char** environ;

namespace norvale {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

// A child process that is killed by its pid and reaped when the object goes.
class Child {
public:
    // Starts `arguments` (found on PATH) with DISPLAY set as given; `passFd` becomes descriptor 3.
    Child(const std::vector<std::string>& arguments, const std::string& display = "", int passFd = -1) {
        std::vector<std::string> environment;
        // The inherited DISPLAY is left out, so the child sees either the given display or none.
        // Searching backwards from position 0 tests only the start of the string.
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
                environment.push_back(*entry);
        if (!display.empty())
            environment.push_back("DISPLAY=" + display);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The pointers refer into `environment`, so they are taken after its last push_back; a
        // later one could move the strings and leave them dangling.
        for (const std::string& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        // Both arrays must end with a null pointer, which is how the new process finds their end.
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The copy on descriptor 3 survives the start of the new program, while the pipe's own
        // ends are close-on-exec and vanish there.
        if (passFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, passFd, 3);
        // Returns an error number instead of setting errno. After a failure the pid has no defined
        // value, so it is reset.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        // Without this check a failed start would call kill with -1, which signals every process
        // the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits until the process has really ended, so no zombie stays behind and a clipboard
            // owner is gone before the next test.
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and reap the same pid a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Tells only that the process was started, not that it is ready or still running.
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Xvfb on a display number it picks itself, so parallel test runs never collide.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Xvfb picks a free number and writes it to descriptor 3 once it is ready for clients.
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, "",
            fds[1]);
        // The parent must drop its writing end. Only then does the read below see the end of the
        // pipe if Xvfb dies, instead of waiting for the poll to run out.
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        // Waits up to ten seconds for each byte.
        while (poll(&readable, 1, 10000) > 0) {
            char c = 0;
            // The number ends with a line feed: "99\n" gives the name ":99". A read of 0 bytes
            // means that Xvfb closed the pipe.
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    const std::string& name() const { return name_; }

private:
    // Owns the server process, so destroying the display also ends Xvfb.
    std::unique_ptr<Child> server_;
    std::string name_;
};

ProcessResult run(const std::string& program, std::vector<std::string> arguments, const std::string& display,
                  std::optional<std::string> input = std::nullopt) {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    options.environment["DISPLAY"] = display;
    options.timeout = std::chrono::milliseconds(20000);
    return testing::runProcess(program, options);
}

// Waits until the clipboard offers `target` (up to five seconds).
bool clipboardOffers(const std::string& display, const std::string& target) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Asks for the list of offered formats. The exit status is checked as well, since the
        // query can fail while nobody owns the clipboard yet.
        ProcessResult targets = run("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, display);
        if (targets.exitStatus == 0 && targets.standardOutput.find(target) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

nlohmann::json clipboardRecognition(const std::string& display) {
    ProcessResult result = run(testing::builtProgram("NorvaleBackend"), {"ocr_clipboard_image"}, display, "{}\n");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // No output is parsed as "null", so the comparison fails with a readable value instead of an
    // index out of range.
    return nlohmann::json::parse(result.outputLines().empty() ? "null" : result.outputLines()[0]);
}

class ClipboardRecognition : public ::testing::Test {
protected:
    // The display is started once and shared by the tests of the suite.
    static void SetUpTestSuite() { display_ = new PrivateDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        // Without a display the test is skipped, not failed, so a machine that has no Xvfb can
        // still run the suite.
        if (display_->name().empty())
            GTEST_SKIP() << "Xvfb did not start";
    }
    static PrivateDisplay* display_;
    testing::TemporaryDirectory folder_;
};

PrivateDisplay* ClipboardRecognition::display_ = nullptr;

TEST_F(ClipboardRecognition, ImageThatAnotherProcessOwnsIsRead) {
    testing::DrawnScene scene;
    scene.texts = {{"Copied from a browser", 30, 40, 30}};
    std::string path = folder_.path() + "/copied.png";
    ASSERT_TRUE(testing::renderScene(scene).save(QString::fromStdString(path), "PNG"));
    // With -quiet xclip does not move to the background, so the pid held here is the clipboard
    // owner and ending it empties the clipboard.
    Child owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", path}, display_->name());
    ASSERT_TRUE(owner.started());
    // Without this wait the backend could read the clipboard before xclip owns it and find no
    // image.
    ASSERT_TRUE(clipboardOffers(display_->name(), "image/png"));

    EXPECT_EQ(clipboardRecognition(display_->name()),
              (nlohmann::json{{"text", "Copied from a browser"}, {"statusText", "已提取剪贴板图片文字。"}}));
}

TEST_F(ClipboardRecognition, TextOnTheClipboardIsNoImage) {
    std::string path = folder_.path() + "/copied.txt";
    // The temporary stream closes at the end of the statement, so xclip finds the complete text.
    std::ofstream(path) << "just some words";
    Child owner({"xclip", "-quiet", "-selection", "clipboard", "-i", path}, display_->name());
    ASSERT_TRUE(owner.started());
    // No -t was given, so xclip offers the file as plain text under the name STRING.
    ASSERT_TRUE(clipboardOffers(display_->name(), "STRING"));

    // Text is not an error: the command still exits with 0, and the answer has an empty text and a
    // status that says there is no image.
    EXPECT_EQ(clipboardRecognition(display_->name()),
              (nlohmann::json{{"text", ""}, {"statusText", "剪贴板里没有可识别的图片。"}}));
}

} // namespace
} // namespace norvale
