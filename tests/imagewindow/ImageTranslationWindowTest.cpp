// The image window as the host runs it, on a private X display: it opens with the clipboard's picture,
// translates it through a stand-in service on 127.0.0.1, announces the job on standard output, and
// ends the process when the window is closed, or with status 1 and one error line when its display
// goes away.
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ProviderKeyVariables.h"
#include "tests/support/RunningWindowManager.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/images/RenderedText.h"

#include <QImage>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace norvale {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::LoopbackServer;

// Builds a chat completion whose message content is itself JSON in string form, hence the two
// dump() calls: the inner one makes the content a string, the outer one the response body. The
// single entry has id 0, for the first and only paragraph sent.
json chatAnswer(const std::string& translation) {
    json content = {{"translations", json::array({{{"id", 0}, {"text", translation}}})}};
    return {{"body", json{{"choices", json::array({{{"message", {{"content", content.dump()}}}}})}}.dump()}};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The second argument 0 lets the server create the atom if it does not exist yet, so a name no
    // client has used still gets a value. A failed request gives a null reply and ends as
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    // Replies from xcb are allocated with malloc and belong to the caller; free() also accepts the
    // null of a failed request.
    free(reply);
    return value;
}

// The windows just below `parent`.
std::vector<xcb_window_t> childWindows(xcb_connection_t* connection, xcb_window_t parent) {
    std::vector<xcb_window_t> windows;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (tree != nullptr) {
        xcb_window_t* children = xcb_query_tree_children(tree);
        // The child list lies inside the reply, so it has to be copied out before the reply is
        // freed.
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        free(tree);
    }
    return windows;
}

// Asks every top-level window titled `title` to close, as a window manager's close button does; a
// window a window manager has framed is looked for inside its frame. False when there is no such
// window.
bool closeWindowTitled(const std::string& display, const std::string& title) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect() returns a connection object even when it fails, so the error is asked for
    // separately and the object still has to be released.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    std::vector<xcb_window_t> candidates = childWindows(connection, root);
    // The number of top-level windows is taken once, before the list grows. This keeps the search
    // to one level inside each of them, instead of going on through the children being added.
    for (std::size_t index = 0, topLevels = candidates.size(); index < topLevels; ++index)
        for (xcb_window_t inner : childWindows(connection, candidates[index]))
            candidates.push_back(inner);
    bool found = false;
    for (xcb_window_t window : candidates) {
        // The length is counted in 32-bit units, so 256 reads up to 1024 bytes of title.
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_ANY, 0, 256), nullptr);
        // The property value is not null-terminated, so the string is built from its stated
        // length. A window without the property gives length 0 and does not match a title.
        if (property != nullptr &&
            std::string(static_cast<const char*>(xcb_get_property_value(property)),
                        static_cast<std::size_t>(xcb_get_property_value_length(property))) == title) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            // Format 32 says that the data is read as the 32-bit words set below.
            message.format = 32;
            message.window = window;
            message.type = protocols;
            // The request to close travels as the first data word of a WM_PROTOCOLS message. The
            // program decides how to answer it, so this exercises its normal way of closing,
            // unlike killing the client.
            message.data.data32[0] = deleteWindow;
            message.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty event mask the server delivers the event to the client that created
            // the window, whatever events that client selected.
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            found = true;
        }
        free(property);
    }
    // xcb buffers requests, so without this the close messages could still be unsent when the
    // connection ends.
    xcb_flush(connection);
    xcb_disconnect(connection);
    return found;
}

// Waits until the clipboard offers a PNG (up to ten seconds).
bool clipboardOffersPNG(const std::string& display) {
    testing::ProcessOptions options;
    // TARGETS asks the clipboard's owner which formats it offers, without transferring the picture
    // itself.
    options.arguments = {"-o", "-selection", "clipboard", "-t", "TARGETS"};
    options.environment["DISPLAY"] = display;
    options.timeout = 5s;
    for (int attempt = 0; attempt < 100; ++attempt) {
        testing::ProcessResult targets = testing::runProcess("/usr/bin/xclip", options);
        if (targets.standardOutput.find("image/png") != std::string::npos)
            return true;
        // Taking over the clipboard happens in another process and gives no signal here, so it is
        // polled for.
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(ImageTranslationWindow, TranslatesTheClipboardPictureAndEndsWhenClosed) {
    testing::VirtualDisplay display(1280, 800);
    ASSERT_FALSE(display.name().empty());
    testing::TemporaryDirectory home;

    testing::DrawnScene scene;
    scene.height = 120;
    scene.texts.push_back({"Morning train to the coast", 30, 40, 30});
    const std::string picture = home.path() + "/picture.png";
    ASSERT_TRUE(testing::renderScene(scene).save(QString::fromStdString(picture), "PNG"));
    // X keeps no copy of a selection: its owner has to answer when another program pastes. With
    // -quiet xclip stays in the foreground, so this child remains the owner until the test ends.
    ChildProcess clipboardOwner(
        "/usr/bin/xclip",
        {{"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture}, {{"DISPLAY", display.name()}}});
    // Starting the backend before xclip owns the clipboard could make it find no picture.
    ASSERT_TRUE(clipboardOffersPNG(display.name()));

    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/v1/chat/completions", {chatAnswer("开往海边的早班火车")}));
    testing::ChildProcessOptions options;
    options.arguments = {"image_translate_clipboard"};
    // Settings from the developer's own environment are blanked out here and in the loop below,
    // and HOME is a temporary folder, so the request alone decides which engine and key are used.
    options.environment = {{"DISPLAY", display.name()}, {"HOME", home.path()}, {"NORVALE_ENGINE_IDS", std::nullopt}};
    for (const char* variable : testing::providerKeyVariables)
        options.environment[variable] = std::nullopt;
    options.showStandardError = true;
    ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
    // "my-openai" in engineIds has to match the id in providerConfigs; that entry sends the engine
    // to the loopback server through its base URL.
    json request = {{"imageInput", "clipboard"},
                    {"targetLanguage", "zh-Hans"},
                    {"engineIds", {"my-openai"}},
                    {"openapiApiKey", "sk-test"},
                    {"providerConfigs", json::array({{{"id", "my-openai"},
                                                      {"providerId", "openapi"},
                                                      {"baseUrl", server.url("/v1")},
                                                      {"customModel", "test-model"}}})}};
    ASSERT_TRUE(backend.writeInput(request.dump() + "\n"));

    // Blocks until recognition and translation are done, which also makes it certain that the
    // window may be closed next.
    std::optional<std::string> line = backend.readLine(90s);
    ASSERT_TRUE(line) << "no completion line";
    // "Morning train to the coast" has 26 characters, spaces included. Both sides are compared as
    // parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(json::parse(*line),
              (json{{"type", "completed"}, {"recognizedCount", 1}, {"translatedCount", 1}, {"characterCount", 26}}));
    // One recognised paragraph must cost exactly one request, with no repeats.
    ASSERT_EQ(server.requests().size(), 1u);

    ASSERT_TRUE(closeWindowTitled(display.name(), "原图翻译"));
    EXPECT_TRUE(backend.waitForExit(15s)) << "the process outlived its window";
    EXPECT_FALSE(backend.readLine(1s)) << "nothing more after the completion line";
}

// Runs a program of the display's session and gives its standard output.
std::string runOn(const std::string& display, const std::string& program, std::vector<std::string> arguments) {
    // The exit status is not passed on: a tool that fails or finds nothing shows up to the callers
    // as output without the text they look for.
    testing::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.environment["DISPLAY"] = display;
    options.timeout = 10s;
    return testing::runProcess("/usr/bin/" + program, options).standardOutput;
}

// The whole window as the user sees it, its window-manager frame included.
struct FramedWindow {
    // Right and bottom are position plus size, one past the last pixel, so a frame that just fits
    // a 1280 wide display has right 1280.
    int left = 0, top = 0, right = 0, bottom = 0; // the frame's outer edges
    int titleBar = 0;                             // the frame's top margin
};

// Joins the output of three tools: xdotool finds the window, xwininfo gives its client area and
// xprop its frame margins. Empty while the window is not visible or not framed yet, so callers can
// simply ask again.
std::optional<FramedWindow> framedWindowTitled(const std::string& display, const std::string& title) {
    // The anchors make the name match whole, so a window whose title merely contains this one is
    // not taken.
    const std::string found = runOn(display, "xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (found.empty())
        return std::nullopt;
    // xdotool prints one id per line; the first is used if there are several.
    const std::string window = found.substr(0, found.find('\n'));
    // The client area's absolute position and size.
    std::map<std::string, int> geometry;
    std::istringstream lines(runOn(display, "xwininfo", {"-id", window}));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // xwininfo indents its lines, so "  Width: 900" is stored under "Width" with the value
        // 900.
        key.erase(0, key.find_first_not_of(' '));
        try {
            // stoi() skips the blanks after the colon and ignores what follows the number. It
            // throws where no number starts the value, and such lines are passed over.
            geometry[key] = std::stoi(line.substr(colon + 1));
        } catch (const std::exception&) {
        }
    }
    const int x = geometry["Absolute upper-left X"], y = geometry["Absolute upper-left Y"];
    const int width = geometry["Width"], height = geometry["Height"];
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom" once the window manager framed it.
    const std::string extents = runOn(display, "xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    // The property lists left, right, top, bottom, an order different from the fields of
    // FramedWindow. Fewer than four numbers count as not framed yet.
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::size_t equals = extents.find('=');
    if (equals == std::string::npos ||
        std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    // The margins extend the client area outwards: a client area at y 24 under a top margin of 24
    // gives a frame that starts at 0.
    return FramedWindow{x - left, y - top, x + width + right, y + height + bottom, top};
}

TEST(ImageTranslationWindow, OpensWithItsTitleBarOnScreenUnderAPointerNearTheTop) {
    testing::VirtualDisplay display(1280, 800);
    ASSERT_FALSE(display.name().empty());
    testing::TemporaryDirectory home;
    // The window manager must be running before the window opens, since it is what adds the title
    // bar whose position is checked.
    std::unique_ptr<ChildProcess> windowManager =
        testing::startRunningOpenbox({{}, {{"DISPLAY", display.name()}, {"HOME", home.path()}}});
    ASSERT_TRUE(windowManager) << "the window manager never finished starting";
    // Set before the program starts, because the window is placed by where the pointer is when it
    // opens. At y 100 a window centred on the pointer would stick out above the display.
    runOn(display.name(), "xdotool", {"mousemove", "640", "100"});

    testing::ChildProcessOptions options;
    options.arguments = {"image_translate_window"};
    options.environment = {{"DISPLAY", display.name()}, {"HOME", home.path()}, {"NORVALE_ENGINE_IDS", std::nullopt}};
    options.showStandardError = true;
    ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
    ASSERT_TRUE(backend.writeInput(json{{"targetLanguage", "zh-Hans"}}.dump() + "\n"));

    // Centred on the pointer where it fits, and pushed down just far enough for the title bar.
    std::optional<FramedWindow> framed;
    // The bound is against hangs only: under the sanitizers on a busy machine the start is slow.
    EXPECT_TRUE(testing::eventually(
        [&] {
            // `framed` keeps the last reading, which serves both the failure message and the
            // checks after the wait. A title bar above 0 rules out the moment before the frame is
            // on, and top 0 waits for the final position.
            framed = framedWindowTitled(display.name(), "原图翻译");
            return framed && framed->titleBar > 0 && framed->top == 0;
        },
        60s))
        << (framed ? "frame top " + std::to_string(framed->top) + ", title bar " + std::to_string(framed->titleBar)
                   : std::string("no framed window"));
    if (framed) {
        EXPECT_GE(framed->left, 0);
        EXPECT_LE(framed->right, 1280);
        EXPECT_LE(framed->bottom, 800);
        // The pointer's x was 640. An odd total width puts the centre on a half pixel, so up to
        // one pixel of difference is allowed.
        EXPECT_NEAR((framed->left + framed->right) / 2.0, 640, 1.0);
    }

    ASSERT_TRUE(closeWindowTitled(display.name(), "原图翻译"));
    EXPECT_TRUE(backend.waitForExit(15s)) << "the process outlived its window";
}

TEST(ImageTranslationWindow, EndsWithStatusOneAndOneErrorLineWhenTheDisplayGoesAway) {
    testing::VirtualDisplay display(1280, 800);
    ASSERT_FALSE(display.name().empty());
    testing::TemporaryDirectory home;
    const std::string errors = home.path() + "/errors.txt";
    testing::ChildProcessOptions options;
    options.arguments = {"image_translate_window"};
    // Without a runtime folder Qt warns at start; with the debug log on, that warning goes there.
    options.environment = {{"DISPLAY", display.name()},          {"HOME", home.path()},
                           {"NORVALE_ENGINE_IDS", std::nullopt}, {"XDG_STATE_HOME", std::nullopt},
                           {"XDG_RUNTIME_DIR", std::nullopt},    {"NORVALE_DEBUG", "1"}};
    // Sent to a file so that everything the process wrote can be compared once it has ended.
    options.standardErrorFile = errors;
    ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
    ASSERT_TRUE(backend.writeInput(json{{"targetLanguage", "zh-Hans"}}.dump() + "\n"));
    // The display may only be stopped once the window is up; a loss during the start is a
    // different case, tested below.
    ASSERT_TRUE(testing::eventually(
        [&] {
            return !runOn(display.name(), "xdotool", {"search", "--onlyvisible", "--name", "^原图翻译$"}).empty();
        },
        60s))
        << "the window never appeared";

    // Takes the X server away from under the running window, which the program can notice only
    // through its broken connection.
    display.stop();
    ASSERT_TRUE(backend.waitForExit(15s)) << "the program hung after its display went away";
    EXPECT_EQ(backend.exitStatus(), 1);
    // Compared as the whole list, so any further line, such as a Qt warning, fails the test too.
    EXPECT_EQ(testing::fileLines(errors), std::vector<std::string>{"The connection to the X display was lost."});
    EXPECT_FALSE(backend.readLine(1s)) << "nothing on standard output";
    // With XDG_STATE_HOME unset, the log is found under .local/state in the temporary HOME.
    const std::vector<std::string> logged = testing::fileLines(home.path() + "/.local/state/Norvale-dev/debug.log");
    // Searches within each line, because the log puts other text in front of the "[qt]" mark.
    EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string& line) {
        return line.find(" [qt] QStandardPaths: XDG_RUNTIME_DIR not set") != std::string::npos;
    })) << ::testing::PrintToString(logged);
}

// The server ends when the command's own check of the display disconnects, before Qt connects.
TEST(ImageTranslationWindow, CommandsOnTheDisplayEndWithOneErrorLineWhenItGoesAwayWhileTheyStart) {
    for (const char* command : {"image_translate_window", "ocr_clipboard_image"}) {
        // Each command gets a display of its own, because the server of the one before has already
        // ended.
        testing::VirtualDisplay display(1280, 800, testing::VirtualDisplay::LastClient::endsIt);
        ASSERT_FALSE(display.name().empty());
        testing::TemporaryDirectory home;
        const std::string errors = home.path() + "/errors.txt";
        testing::ChildProcessOptions options;
        options.arguments = {command};
        // The debug log is off here, unlike in the test above, and standard error must still hold
        // nothing but the one error line.
        options.environment = {{"DISPLAY", display.name()},          {"HOME", home.path()},
                               {"NORVALE_ENGINE_IDS", std::nullopt}, {"XDG_STATE_HOME", std::nullopt},
                               {"XDG_RUNTIME_DIR", std::nullopt},    {"NORVALE_DEBUG", std::nullopt}};
        options.standardErrorFile = errors;
        ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
        // Both commands get the same request, so only the command name differs between the two
        // runs.
        ASSERT_TRUE(backend.writeInput(json{{"targetLanguage", "zh-Hans"}}.dump() + "\n"));
        // A program that missed the loss would wait on a display that no longer exists; the limit
        // turns that into a failure.
        ASSERT_TRUE(backend.waitForExit(60s)) << command << " went on without its display";
        EXPECT_EQ(backend.exitStatus(), 1) << command;
        EXPECT_EQ(testing::fileLines(errors), std::vector<std::string>{"The connection to the X display was lost."})
            << command;
    }
}

} // namespace
} // namespace norvale
