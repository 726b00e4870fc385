// The compositing-manager watch over XCB and XFixes.
#include "platform/overlaywindow/CompositorWatch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace norvale {
namespace {

// Keeps a yes-or-no answer about the selection's owner up to date. The constructor connects, looks
// up the selection's atom, takes a first reading, then subscribes to owner changes and reads
// again. After that processEvents() drains the queue and asks the server anew only if a selection
// event was in it. The connection's `watching` flag gates both the descriptor and the event
// handling, so a connection without a subscription only preserves the reading made at
// construction.
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB hands out replies allocated with malloc, hence std::free as the deleter. A failed request
// gives a null reply, so callers test the pointer before using it.
template <typename Reply> ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

} // namespace

struct CompositorWatch::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t selection = XCB_ATOM_NONE;
    std::uint8_t fixesFirstEvent = 0;
    bool watching = false;

    // Also runs when the constructor returns early, because the local unique_ptr still owns the
    // connection then. xcb_connect gives a non-null object even on failure, and that object has to
    // be disconnected too.
    ~Connection() {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }

    // Costs one blocking round trip. A failed reply counts as no owner.
    bool ownerExists() const {
        auto owner =
            owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }
};

CompositorWatch::CompositorWatch() {
    if (std::getenv("DISPLAY") == nullptr)
        return;
    auto display = std::make_unique<Connection>();
    int screenNumber = 0;
    display->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(display->connection))
        return;
    // The number comes from the display name: ":0" gives _NET_WM_CM_S0 and ":0.1" gives
    // _NET_WM_CM_S1.
    std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    // The 0 (only_if_exists off) makes the server create the atom if nobody has used the name yet,
    // so the selection can be watched before the first compositing manager starts.
    auto atom = owned(xcb_intern_atom_reply(
        display->connection,
        xcb_intern_atom(display->connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom)
        return;
    display->selection = atom->atom;
    running_ = display->ownerExists();

    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(display->connection, &xcb_xfixes_id);
    if (fixes == nullptr || !fixes->present) {
        connection_ = std::move(display);
        return;
    }
    // The server answers selection events only to clients that announced the version they speak.
    auto version = owned(xcb_xfixes_query_version_reply(
        display->connection, xcb_xfixes_query_version(display->connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display->connection));
    // XCB offers the screens only through an iterator, so this steps to the default one; `rem`
    // reaches 0 if the number lies beyond the last screen.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (version && screens.rem > 0) {
        xcb_xfixes_select_selection_input(display->connection, screens.data->root, display->selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        display->fixesFirstEvent = fixes->first_event;
        display->watching = true;
        xcb_flush(display->connection);
        // An owner that came or went between the first look and the request is seen now.
        running_ = display->ownerExists();
    }
    connection_ = std::move(display);
}

CompositorWatch::~CompositorWatch() = default;

bool CompositorWatch::isRunning() const {
    return running_;
}

int CompositorWatch::fileDescriptor() const {
    if (!connection_ || !connection_->watching)
        return -1;
    return xcb_get_file_descriptor(connection_->connection);
}

bool CompositorWatch::processEvents() {
    if (!connection_ || !connection_->watching)
        return false;
    bool selectionEvent = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->connection)) {
        // The mask drops the high bit, which marks events sent by another client. Extension event
        // codes start at a base the server assigns, so the base is added to the notify offset.
        if ((event->response_type & 0x7F) == connection_->fixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            selectionEvent = true;
        std::free(event);
    }
    if (!selectionEvent || xcb_connection_has_error(connection_->connection))
        return false;
    // The owner now, not the event's: a quick departure and return leaves the last word to the server.
    bool running = connection_->ownerExists();
    // Several events can cancel out: a manager that quits and is replaced before this call leaves
    // true on both sides, and no change is told.
    if (running == running_)
        return false;
    running_ = running;
    return true;
}

} // namespace norvale
