// The image window as the host runs it, on a private X display: it opens with the clipboard's picture,
// translates it through a stand-in service on 127.0.0.1, announces the job on standard output, and
// ends the process when the window is closed.
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ProviderKeyVariables.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/images/RenderedText.h"

#include <QImage>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace norvale {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::LoopbackServer;

json chatAnswer(const std::string& translation) {
    json content = {{"translations", json::array({{{"id", 0}, {"text", translation}}})}};
    return {{"body", json{{"choices", json::array({{{"message", {{"content", content.dump()}}}}})}}.dump()}};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// Asks every top-level window titled `title` to close, as a window manager's close button does.
// False when there is no such window.
bool closeWindowTitled(const std::string& display, const std::string& title) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    bool found = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree != nullptr) {
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int index = 0; index < xcb_query_tree_children_length(tree); ++index) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[index], name, XCB_ATOM_ANY, 0, 256), nullptr);
            if (property != nullptr &&
                std::string(static_cast<const char*>(xcb_get_property_value(property)),
                            static_cast<std::size_t>(xcb_get_property_value_length(property))) == title) {
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = children[index];
                message.type = protocols;
                message.data.data32[0] = deleteWindow;
                message.data.data32[1] = XCB_CURRENT_TIME;
                xcb_send_event(connection, 0, children[index], XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                found = true;
            }
            free(property);
        }
        free(tree);
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return found;
}

// Waits until the clipboard offers a PNG (up to ten seconds).
bool clipboardOffersPNG(const std::string& display) {
    testing::ProcessOptions options;
    options.arguments = {"-o", "-selection", "clipboard", "-t", "TARGETS"};
    options.environment["DISPLAY"] = display;
    options.timeout = 5s;
    for (int attempt = 0; attempt < 100; ++attempt) {
        testing::ProcessResult targets = testing::runProcess("/usr/bin/xclip", options);
        if (targets.standardOutput.find("image/png") != std::string::npos)
            return true;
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
    ChildProcess clipboardOwner(
        "/usr/bin/xclip",
        {{"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture}, {{"DISPLAY", display.name()}}});
    ASSERT_TRUE(clipboardOffersPNG(display.name()));

    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/v1/chat/completions", {chatAnswer("开往海边的早班火车")}));
    testing::ChildProcessOptions options;
    options.arguments = {"image_translate_clipboard"};
    options.environment = {{"DISPLAY", display.name()}, {"HOME", home.path()}, {"NORVALE_ENGINE_IDS", std::nullopt}};
    for (const char* variable : testing::providerKeyVariables)
        options.environment[variable] = std::nullopt;
    options.showStandardError = true;
    ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
    json request = {{"imageInput", "clipboard"},
                    {"targetLanguage", "zh-Hans"},
                    {"engineIds", {"my-openai"}},
                    {"openapiApiKey", "sk-test"},
                    {"providerConfigs", json::array({{{"id", "my-openai"},
                                                      {"providerId", "openapi"},
                                                      {"baseUrl", server.url("/v1")},
                                                      {"customModel", "test-model"}}})}};
    ASSERT_TRUE(backend.writeInput(request.dump() + "\n"));

    std::optional<std::string> line = backend.readLine(90s);
    ASSERT_TRUE(line) << "no completion line";
    EXPECT_EQ(json::parse(*line),
              (json{{"type", "completed"}, {"recognizedCount", 1}, {"translatedCount", 1}, {"characterCount", 26}}));
    ASSERT_EQ(server.requests().size(), 1u);

    ASSERT_TRUE(closeWindowTitled(display.name(), "原图翻译"));
    EXPECT_TRUE(backend.waitForExit(15s)) << "the process outlived its window";
    EXPECT_FALSE(backend.readLine(1s)) << "nothing more after the completion line";
}

} // namespace
} // namespace norvale
