// EWMH hints over XCB.
#include "platform/overlaywindow/OverlayWindowHints.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace norvale {
namespace {

// Sets window manager hints on a window through a display connection that lives for one call. The
// connection opens in the constructor and closes in the destructor, so every return path of
// markAsAccessoryOverlay() releases it. Atoms are looked up first, then the properties are
// written, and a final round trip comes before the result is given.
struct Connection {
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;

    Connection() {
        if (std::getenv("DISPLAY") == nullptr)
            return;
        connection = xcb_connect(nullptr, &screenNumber);
    }
    ~Connection() {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return connection != nullptr && !xcb_connection_has_error(connection); }

    xcb_atom_t atom(const std::string& name) const {
        xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        // A failed lookup becomes XCB_ATOM_NONE, which the caller tests for instead of handling
        // errors.
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
};

} // namespace

bool markAsAccessoryOverlay(std::uint32_t windowId) {
    Connection display;
    if (!display.isOpen() || windowId == 0)
        return false;
    std::vector<xcb_atom_t> states;
    // A state whose atom cannot be had is left out and the others still apply; the two property
    // atoms below are required.
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        if (xcb_atom_t state = display.atom(name); state != XCB_ATOM_NONE)
            states.push_back(state);
    }
    xcb_atom_t wmState = display.atom("_NET_WM_STATE");
    xcb_atom_t wmDesktop = display.atom("_NET_WM_DESKTOP");
    if (wmState == XCB_ATOM_NONE || wmDesktop == XCB_ATOM_NONE)
        return false;
    // Appending keeps states already on the window. The length counts 32-bit items, not bytes: 3
    // when all the atoms were found.
    xcb_change_property(display.connection, XCB_PROP_MODE_APPEND, windowId, wmState, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // EWMH's value for a window that appears on all desktops.
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(display.connection, XCB_PROP_MODE_REPLACE, windowId, wmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // A round trip, so the properties are set before the caller shows the window.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> roundTrip(
        xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection), nullptr), &std::free);
    // Reports on the connection only; an X error about the window itself does not turn this false.
    return !xcb_connection_has_error(display.connection);
}

} // namespace norvale
