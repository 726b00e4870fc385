// The clipboard commands ("ocr_clipboard_image" and the image preview and translate commands) on a
// private X display: another process owns the clipboard, the backend reads it.
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/images/RenderedText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace norvale {
namespace {

using testing::ChildProcess;
using testing::ChildProcessOptions;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::VirtualDisplay;

// Puts an image, a text or a file list on the clipboard of a virtual display and checks the JSON
// lines that the backend prints for its clipboard commands. An X clipboard has no storage of its
// own: the owning process hands out the data when asked. A test therefore writes a file, starts an
// owner with offer, keeps the returned object alive and only then runs a command. Every program
// goes through run, which points it at the private display, so the desktop's own clipboard is not
// touched.
ProcessResult run(const std::string& program, std::vector<std::string> arguments, const std::string& display,
                  std::optional<std::string> input = std::nullopt) {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    options.environment["DISPLAY"] = display;
    options.timeout = std::chrono::milliseconds(90000); // a bound against a hang only
    return testing::runProcess(program, options);
}

// Waits until the clipboard offers `target` (up to five seconds).
bool clipboardOffers(const std::string& display, const std::string& target) {
    // 50 attempts with pauses of 100 ms; the time xclip itself takes comes on top.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // TARGETS asks the owner which formats it can deliver, without fetching the data.
        ProcessResult targets = run("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, display);
        // The name may match anywhere in the list, so "STRING" is also found inside "UTF8_STRING".
        if (targets.exitStatus == 0 && targets.standardOutput.find(target) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Every line the command answers, parsed.
std::vector<nlohmann::json> clipboardCommand(const std::string& display, const std::string& command,
                                             const std::string& request = "{}") {
    // The request goes in as one line, ended by the added line feed.
    ProcessResult result = run(testing::builtProgram("NorvaleBackend"), {command}, display, request + "\n");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::vector<nlohmann::json> lines;
    for (const std::string& line : result.outputLines())
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

nlohmann::json clipboardRecognition(const std::string& display) {
    std::vector<nlohmann::json> lines = clipboardCommand(display, "ocr_clipboard_image");
    // No output gives a JSON null, so the caller's comparison fails instead of reading past the
    // end.
    return lines.empty() ? nlohmann::json() : lines[0];
}

class ClipboardRecognition : public ::testing::Test {
protected:
    // One display serves the whole suite, so clipboard contents could carry over from one test to
    // the next as long as their owner lives.
    static void SetUpTestSuite() { display_ = new VirtualDisplay(800, 600); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running without a display.
    void SetUp() override { ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start"; }
    // Puts the file on the clipboard as `target` (plain text when empty) from a process of its own, and
    // waits until the clipboard offers it; nothing when that fails. The owner keeps it there until it goes.
    std::unique_ptr<ChildProcess> offer(const std::string& path, const std::string& target) {
        ChildProcessOptions options;
        // With -quiet xclip stays in the foreground. Otherwise it would go on in a background
        // process, and the started process would no longer be the owner.
        options.arguments = {"-quiet", "-selection", "clipboard"};
        if (!target.empty())
            options.arguments.insert(options.arguments.end(), {"-t", target});
        options.arguments.insert(options.arguments.end(), {"-i", path});
        options.environment["DISPLAY"] = display_->name();
        options.showStandardError = true;
        auto owner = std::make_unique<ChildProcess>("/usr/bin/xclip", options);
        // Starting the process is not enough, as it takes ownership a little later. Without a
        // target xclip offers plain text, which appears as STRING.
        if (!clipboardOffers(display_->name(), target.empty() ? "STRING" : target))
            return nullptr;
        return owner;
    }

    // The scene saved as a PNG file in the test's folder.
    std::string savedScene(const testing::DrawnScene& scene, const std::string& name) {
        std::string path = folder_.path() + "/" + name;
        // A failed save is recorded, but the path is still returned and the test goes on.
        EXPECT_TRUE(testing::renderScene(scene).save(QString::fromStdString(path), "PNG"));
        return path;
    }

    static VirtualDisplay* display_;
    // Each test gets a fixture of its own and with it a fresh folder, so equal file names do not
    // clash.
    testing::TemporaryDirectory folder_;
};

VirtualDisplay* ClipboardRecognition::display_ = nullptr;

TEST_F(ClipboardRecognition, ImageThatAnotherProcessOwnsIsRead) {
    testing::DrawnScene scene;
    scene.texts = {{"Copied from a browser", 30, 40, 30}};
    std::string path = savedScene(scene, "copied.png");
    // The owner has to stay in a variable until the command has run; letting it go would empty the
    // clipboard.
    auto owner = offer(path, "image/png");
    ASSERT_TRUE(owner);

    // The whole object is compared, so an extra field would fail the test too.
    EXPECT_EQ(clipboardRecognition(display_->name()),
              (nlohmann::json{{"text", "Copied from a browser"}, {"statusText", "已提取剪贴板图片文字。"}}));
}

TEST_F(ClipboardRecognition, TextOnTheClipboardIsNoImage) {
    std::string path = folder_.path() + "/copied.txt";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // xclip opens the file.
    std::ofstream(path) << "just some words";
    auto owner = offer(path, "");
    ASSERT_TRUE(owner);

    EXPECT_EQ(clipboardRecognition(display_->name()),
              (nlohmann::json{{"text", ""}, {"statusText", "剪贴板里没有可识别的图片。"}}));
}

TEST_F(ClipboardRecognition, PreviewAndTranslateReadTheClipboardImage) {
    testing::DrawnScene scene;
    // A fixed size, so that the width and height in the preview can be checked.
    scene.width = 500;
    scene.height = 120;
    scene.texts = {{"Copied from a browser", 30, 40, 30}};
    std::string path = savedScene(scene, "copied.png");
    auto owner = offer(path, "image/png");
    ASSERT_TRUE(owner);

    std::vector<nlohmann::json> preview = clipboardCommand(display_->name(), "image_preview_clipboard_data");
    // The preview is a single line, and its status says that recognition is still under way.
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0]["statusText"], "正在识别文字...");
    EXPECT_EQ(preview[0]["imageWidth"], 500);
    EXPECT_EQ(preview[0]["imageHeight"], 120);

    // No engine can answer here, so the paragraph is recognised and stays untranslated.
    std::vector<nlohmann::json> events =
        clipboardCommand(display_->name(), "image_translate_clipboard_stream_data",
                         R"({"targetLanguage":"zh-Hans","engineIds":["no-such-engine"]})");
    // Fatal, because the lines below index up to the third event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["response"]["statusText"], "识别 1 处，正在翻译 1 处...");
    EXPECT_EQ(events[2]["type"], "done");
    EXPECT_EQ(events[2]["response"]["statusText"], "识别 1 处，未得到可贴回译文");
    // The recognised text is in the final answer even though no engine translated it.
    EXPECT_EQ(events[2]["response"]["rows"][0]["sourceText"], "Copied from a browser");
}

TEST_F(ClipboardRecognition, ImageFileCopiedAsAFileIsRead) {
    testing::DrawnScene scene;
    scene.width = 300;
    scene.height = 90;
    std::string path = savedScene(scene, "picture.png");
    std::string list = folder_.path() + "/copied.uris";
    // The clipboard holds only the address of the picture. Lines in a text/uri-list end with CR
    // LF.
    std::ofstream(list) << "file://" << path << "\r\n";
    auto owner = offer(list, "text/uri-list");
    ASSERT_TRUE(owner);

    std::vector<nlohmann::json> answer = clipboardCommand(display_->name(), "image_translate_clipboard_data");
    ASSERT_EQ(answer.size(), 1u);
    // The size matches the drawn scene, so the backend opened the file that the address names.
    EXPECT_EQ(answer[0]["imageWidth"], 300);
    EXPECT_EQ(answer[0]["statusText"], "图片中未识别到可翻译文字。");
}

TEST_F(ClipboardRecognition, EmptyClipboardHasNoImageToTranslate) {
    // No owner is started here. The test counts on the owners of earlier tests having gone.
    std::vector<nlohmann::json> events = clipboardCommand(display_->name(), "image_translate_clipboard_stream_data");
    // Without an image the stream goes straight to "done", with no progress events before it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "done");
    EXPECT_EQ(events[0]["response"]["statusText"], "剪贴板里没有可识别的图片。");
}

} // namespace
} // namespace norvale
