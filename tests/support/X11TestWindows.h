// Plain coloured X11 windows that a test puts on a private display, each claiming a process. Header
// only: a test program that uses it links xcb.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace norvale::testing {

class X11TestWindows {
public:
    explicit X11TestWindows(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(connection_))
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~X11TestWindows() { xcb_disconnect(connection_); }
    X11TestWindows(const X11TestWindows&) = delete;
    X11TestWindows& operator=(const X11TestWindows&) = delete;

    bool usable() const { return screen_ != nullptr; }

    // Maps a window filled with `rgb` (0xRRGGBB) at a root position; with a process it says it belongs
    // to that process (_NET_WM_PID). Returns once the server has drawn it.
    xcb_window_t show(int x, int y, int width, int height, std::uint32_t rgb, std::optional<std::uint32_t> process) {
        xcb_window_t window = xcb_generate_id(connection_);
        std::uint32_t values[] = {rgb, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (process) {
            const char name[] = "_NET_WM_PID";
            xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
            if (atom != nullptr) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                                    &*process);
                std::free(atom);
            }
        }
        xcb_map_window(connection_, window);
        sync();
        return window;
    }

    // Publishes a root-sized pixmap filled with `rgb` as the desktop's wallpaper (_XROOTPMAP_ID), as
    // desktop wallpaper setters do. The pixmap lives as long as this connection.
    void setWallpaper(std::uint32_t rgb) {
        xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen_->root_depth, pixmap, screen_->root, screen_->width_in_pixels,
                          screen_->height_in_pixels);
        xcb_gcontext_t context = xcb_generate_id(connection_);
        xcb_create_gc(connection_, context, pixmap, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t all{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
        xcb_poly_fill_rectangle(connection_, pixmap, context, 1, &all);
        xcb_free_gc(connection_, context);
        const char name[] = "_XROOTPMAP_ID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (atom != nullptr) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1,
                                &pixmap);
            std::free(atom);
        }
        sync();
    }

    // Draws a rectangle of `rgb` into the window (window coordinates), as an application draws.
    void fill(xcb_window_t window, int x, int y, int width, int height, std::uint32_t rgb) {
        xcb_gcontext_t context = xcb_generate_id(connection_);
        xcb_create_gc(connection_, context, window, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t area{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection_, window, context, 1, &area);
        xcb_free_gc(connection_, context);
        sync();
    }

    void move(xcb_window_t window, int x, int y) {
        std::uint32_t position[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        sync();
    }

    void hide(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        sync();
    }

    // One round trip: every request before it has been carried out.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

} // namespace norvale::testing
