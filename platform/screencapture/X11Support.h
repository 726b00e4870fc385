// XCB pieces shared by the X11 screen capture: owned connections and replies, the one display, and
// which process a top-level window belongs to.
#pragma once

#include "platform/screencapture/ScreenCaptureSystem.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace norvale::x11 {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One client connection to $DISPLAY and its default screen.
class Connection {
public:
    // Connects; check usable() afterwards. No connection at all when $DISPLAY is unset or empty (xcb
    // would fall back to ":0").
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return connection_ != nullptr && !xcb_connection_has_error(connection_) && screen_; }
    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }

    // The one display of the connection: the default X screen, at scale 1 (X11 has no backing scale).
    CaptureDisplay display() const;

    // The format of the default screen's pixels in images: bgra8 for 32 bits a pixel, least significant
    // byte first, depth 24 or 32.
    CapturePixelFormat pixelFormat() const;

    xcb_atom_t atom(const char* name);

    // The _NET_WM_PID of the window, or of a window up to `depth` levels below it (a window manager's
    // frame holds the client window one or two levels down). Nothing when none says.
    std::optional<std::int32_t> owningProcess(xcb_window_t window, int depth = 2);

    // The children of the window from bottom to top of the stacking order, and its parent.
    std::vector<xcb_window_t> children(xcb_window_t window, xcb_window_t* parent = nullptr);

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
};

// The planes of a drawable of that depth: asking for more makes the server take a slow path.
inline std::uint32_t planeMask(int depth) {
    return depth >= 32 ? ~0u : (1u << depth) - 1;
}

// Copies `height` rows of `width` BGRX pixels into BGRA rows with an opaque alpha byte (the X byte of a
// depth-24 pixel means nothing). Source and target may be the same rows.
void copyOpaqueRows(const std::uint8_t* source, std::size_t sourceBytesPerRow, std::uint8_t* target,
                    std::size_t targetBytesPerRow, int width, int height);

} // namespace norvale::x11
