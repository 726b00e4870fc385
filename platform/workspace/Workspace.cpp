// EWMH queries and requests over one XCB connection.
#include "platform/workspace/Workspace.h"

#include "platform/desktopentries/BundleIdentifier.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace norvale {
namespace {

// Asks the X server over one shared connection which window is active, which windows are managed
// and which process owns each, and sends the window manager a request to activate one. The public
// functions fetch that connection, give up when there is none, then hold its mutex while they read
// properties of the root window and follow them to a client window's process. The connection's own
// methods take no lock, so the mutex must be held around the whole run of queries.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
// XCB allocates replies and errors with malloc and leaves them to the caller, so they must be
// released with free, not delete.
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

class Display {
public:
    // Gives the shared connection, or nullptr when there is no usable display.
    static Display* shared() {
        // Initialised once, even when several threads arrive together. A failure is kept too: if
        // the first call finds no display, later calls give nullptr without trying again.
        static Display* display = [] {
            const char* name = std::getenv("DISPLAY");
            if (name == nullptr || *name == '\0')
                return static_cast<Display*>(nullptr); // xcb would fall back to ":0"
            auto* opened = new Display();
            if (!opened->open()) {
                delete opened;
                return static_cast<Display*>(nullptr);
            }
            return opened;
        }();
        return display;
    }

    // Runs only for an instance whose open() failed, since the shared one is never deleted.
    // xcb_connect gives a connection object even when it fails, and that object must be
    // disconnected as well.
    ~Display() {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }

    // Locked by the callers, not by the methods below: requestActivation calls activeWindow, so a
    // lock taken inside each of them would deadlock on this non-recursive mutex.
    std::mutex mutex;

    std::optional<xcb_window_t> activeWindow() {
        std::vector<std::uint32_t> values = cardinals(root_, netActiveWindow_, XCB_ATOM_WINDOW);
        if (values.empty() || values[0] == XCB_WINDOW_NONE)
            return std::nullopt;
        return values[0];
    }

    std::optional<std::int32_t> processOf(xcb_window_t window) {
        std::vector<std::uint32_t> values = cardinals(window, netWmPid_, XCB_ATOM_CARDINAL);
        // Zero stands for no process here, and a value above 0x7fffffff would turn negative in the
        // signed result.
        if (values.empty() || values[0] == 0 || values[0] > 0x7fffffffu)
            return std::nullopt;
        return static_cast<std::int32_t>(values[0]);
    }

    // The WM_CLASS instance and class names.
    std::pair<std::string, std::string> classOf(xcb_window_t window) {
        // The property holds two strings, each ended by a zero byte: "xterm", 0, "XTerm", 0 splits
        // at offset 5 into "xterm" and "XTerm". Without a zero byte the whole value becomes the
        // instance name and the class name stays empty; a missing property leaves both empty.
        std::string bytes = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        std::size_t split = bytes.find('\0');
        if (split == std::string::npos)
            return {bytes, {}};
        std::string second = bytes.substr(split + 1);
        if (std::size_t end = second.find('\0'); end != std::string::npos)
            second.resize(end);
        return {bytes.substr(0, split), second};
    }

    // Managed windows from bottom to top of the stacking order (or in mapping order).
    std::vector<std::uint32_t> clientWindows() {
        std::vector<std::uint32_t> stacking = cardinals(root_, netClientListStacking_, XCB_ATOM_WINDOW);
        if (stacking.empty())
            stacking = cardinals(root_, netClientList_, XCB_ATOM_WINDOW);
        return stacking; // xcb_window_t is a 32-bit identifier
    }

    bool supportsActivation() {
        for (std::uint32_t atom : cardinals(root_, netSupported_, XCB_ATOM_ATOM))
            if (atom == netActiveWindow_)
                return true;
        return false;
    }

    bool requestActivation(xcb_window_t window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        // The event is sent to the root window, so this field is what names the window to
        // activate.
        event.window = window;
        event.type = netActiveWindow_;
        event.data.data32[0] = 2; // source indication: a pager, so the request is not treated as focus stealing
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = activeWindow().value_or(xcb_window_t{XCB_WINDOW_NONE});
        // The two masks select the clients that watch the root window's children, which is how a
        // window manager gets the message. The checked form lets xcb_request_check wait for the
        // server's answer.
        xcb_void_cookie_t cookie = xcb_send_event_checked(
            connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
        return !error && !xcb_connection_has_error(connection_);
    }

private:
    bool open() {
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // For DISPLAY ":0.1" the screen number is 1, so the iterator moves one step on from screen
        // 0.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return false;
        root_ = screens.data->root;
        const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                               "_NET_SUPPORTED"};
        xcb_intern_atom_cookie_t cookies[5];
        // All five requests go out before a reply is read, which costs about one round trip
        // instead of five. The 0 has the server create an atom that does not exist yet. Names and
        // targets are paired by index, so both arrays must keep the same order.
        for (int i = 0; i < 5; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t* targets[] = {&netActiveWindow_, &netWmPid_, &netClientList_, &netClientListStacking_,
                                 &netSupported_};
        bool complete = true;
        // Carries on after a failed reply so that each cookie is still collected; one failure is
        // enough to make open() fail.
        for (int i = 0; i < 5; ++i) {
            XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
            *targets[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            complete = complete && reply;
        }
        return complete;
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        // The length limit counts 32-bit units, so 4096 allows 16384 bytes; a longer value is cut
        // there.
        xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, window, name, type, 0, 4096);
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
        if (!reply || reply->type != type)
            return {};
        int length = xcb_get_property_value_length(reply.get());
        if (length <= 0)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(length));
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, window, name, type, 0, 65536);
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
        // A property of another type or item size would be misread as 32-bit values, so it counts
        // as absent.
        if (!reply || reply->type != type || reply->format != 32)
            return {};
        int length = xcb_get_property_value_length(reply.get());
        // The length is in bytes: 12 bytes give three values.
        std::vector<std::uint32_t> values(length > 0 ? static_cast<std::size_t>(length) / 4 : 0);
        if (!values.empty())
            std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * 4);
        return values;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
    xcb_atom_t netClientList_ = XCB_ATOM_NONE;
    xcb_atom_t netClientListStacking_ = XCB_ATOM_NONE;
    xcb_atom_t netSupported_ = XCB_ATOM_NONE;
};

std::string executableOf(std::int32_t processIdentifier) {
    std::string link = "/proc/" + std::to_string(processIdentifier) + "/exe";
    char target[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. An
    // unreadable link gives -1 and thus an empty path.
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::optional<RunningApplication> frontmostApplication() {
    Display* display = Display::shared();
    if (display == nullptr)
        return std::nullopt;
    WindowIdentity identity;
    RunningApplication application;
    {
        // The lock covers only the X queries. It ends with this block, before the executable link
        // is read and the bundle identifier looked up, so that file access does not hold up other
        // callers.
        std::lock_guard lock(display->mutex);
        std::optional<xcb_window_t> window = display->activeWindow();
        if (!window)
            return std::nullopt;
        std::optional<std::int32_t> process = display->processOf(*window);
        if (!process)
            return std::nullopt;
        application.processIdentifier = *process;
        std::tie(identity.wmClassInstance, identity.wmClassName) = display->classOf(*window);
    }
    identity.executablePath = executableOf(application.processIdentifier);
    application.bundleIdentifier = bundleIdentifierForWindow(identity);
    return application;
}

std::optional<std::int32_t> frontmostProcessIdentifier() {
    Display* display = Display::shared();
    if (display == nullptr)
        return std::nullopt;
    std::lock_guard lock(display->mutex);
    std::optional<xcb_window_t> window = display->activeWindow();
    return window ? display->processOf(*window) : std::nullopt;
}

bool isApplicationRunning(std::int32_t processIdentifier) {
    Display* display = Display::shared();
    if (display == nullptr || processIdentifier <= 0)
        return false;
    std::lock_guard lock(display->mutex);
    // A window without a usable process identifier gives an empty optional, which equals no number
    // and is passed over.
    for (xcb_window_t window : display->clientWindows())
        if (display->processOf(window) == processIdentifier)
            return true;
    return false;
}

bool activateApplication(std::int32_t processIdentifier) {
    Display* display = Display::shared();
    if (display == nullptr || processIdentifier <= 0)
        return false;
    std::lock_guard lock(display->mutex);
    // Without this check the send could succeed although no window manager acts on the message.
    if (!display->supportsActivation())
        return false;
    std::vector<std::uint32_t> windows = display->clientWindows();
    // The list runs from bottom to top, so it is searched backwards: if the process owns 10 and 20
    // in {10, 20, 30}, window 20 is chosen.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (display->processOf(*it) == processIdentifier)
            return display->requestActivation(*it);
    return false;
}

} // namespace norvale
