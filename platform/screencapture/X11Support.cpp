// Connections, the display record and window ownership over XCB.
#include "platform/screencapture/X11Support.h"

#include <cstring>

namespace norvale::x11 {

// Wraps one XCB connection to the screen that DISPLAY selects and turns server replies into plain
// values. The constructor reports no error: it returns early and leaves screen_ unset, so
// display() and pixelFormat(), which dereference it, may be called only once a screen was found.
// The window queries block for their reply and answer a failure with an empty result instead of
// throwing.
Connection::Connection() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;
    connection_ = xcb_connect(name, &screenNumber_);
    // xcb_connect() returns an object even on failure, which the destructor still has to release.
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // For DISPLAY ":0.1" the screen number is 1, so the second root is taken.
    for (int index = 0; screens.rem > 0; xcb_screen_next(&screens), ++index)
        if (index == screenNumber_)
            screen_ = screens.data;
}

Connection::~Connection() {
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

CaptureDisplay Connection::display() const {
    CaptureDisplay display;
    display.displayID = static_cast<std::uint32_t>(screenNumber_);
    display.frame = {0, 0, double(screen_->width_in_pixels), double(screen_->height_in_pixels)};
    display.backingScale = 1;
    return display;
}

CapturePixelFormat Connection::pixelFormat() const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        (screen_->root_depth != 24 && screen_->root_depth != 32))
        return CapturePixelFormat::unknown;
    // Depth does not settle the storage size: 24-bit pixels may be packed in 24 bits or padded to
    // 32, and only the latter fit.
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem > 0; xcb_format_next(&formats))
        if (formats.data->depth == screen_->root_depth)
            return formats.data->bits_per_pixel == 32 ? CapturePixelFormat::bgra8 : CapturePixelFormat::unknown;
    return CapturePixelFormat::unknown;
}

xcb_atom_t Connection::atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::int32_t> Connection::owningProcess(xcb_window_t window, int depth) {
    // Interned once per connection; a failed attempt leaves the atom empty and is repeated next
    // time.
    if (netWmPid_ == XCB_ATOM_NONE)
        netWmPid_ = atom("_NET_WM_PID");
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // An absent property comes back with format 0, which fails this test.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4) {
        std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (pid > 0 && pid <= 0x7fffffffu)
            return static_cast<std::int32_t>(pid);
    }
    if (depth <= 0)
        return std::nullopt;
    // Searches depth first and takes the first process found. With depth 1, the window and its
    // direct children are asked, which finds a client inside a window manager's frame.
    for (xcb_window_t child : children(window))
        if (std::optional<std::int32_t> pid = owningProcess(child, depth - 1))
            return pid;
    return std::nullopt;
}

std::vector<xcb_window_t> Connection::children(xcb_window_t window, xcb_window_t* parent) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    // Here *parent stays untouched, so the caller has to initialise it.
    if (!tree)
        return {};
    if (parent != nullptr)
        *parent = tree->parent;
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
}

void copyOpaqueRows(const std::uint8_t* source, std::size_t sourceBytesPerRow, std::uint8_t* target,
                    std::size_t targetBytesPerRow, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = source + static_cast<std::size_t>(y) * sourceBytesPerRow;
        std::uint8_t* to = target + static_cast<std::size_t>(y) * targetBytesPerRow;
        // Working in place is allowed, but memcpy() forbids rows that partly overlap.
        if (to != from)
            std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x)
            to[x * 4 + 3] = 0xff;
    }
}

} // namespace norvale::x11
