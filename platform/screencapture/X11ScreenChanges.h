// Whether anything on an X screen may have changed since the last look, from the server's own reports
// (X Damage on the root, on every top-level window and on the wallpaper pixmap; window creation,
// mapping, moves and restacking; root properties), so that a still screen is not read again.
//
// Damage on a top-level window counts the drawing of its client windows too, and, while windows are
// redirected into pixmaps of their own, also drawing in parts that other windows cover on screen.
#pragma once

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>

namespace norvale::x11 {

class ScreenChanges {
public:
    // Starts watching the screen of `root` over `connection`, whose events from then on are read only
    // through this object (it discards the rest: errors of requests made for windows that went away).
    // Without the Damage extension every look counts as a change, and every take...() answers true.
    ScreenChanges(xcb_connection_t* connection, xcb_window_t root);
    ~ScreenChanges();
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;

    // Whether the server reports drawing (the Damage extension is there).
    bool reportsDamage() const { return watching_; }

    // Reads the events that arrived and tells whether anything changed since the previous call (the
    // first call: true; a broken connection: true, so that its reader notices). Re-arms the reports
    // before returning: what is drawn after this call shows in the next call's answer, and what was
    // drawn before is in every image read after it.
    bool takeChanges();

    // Whether windows were created, destroyed, reparented, mapped or unmapped since the previous call
    // (who owns a window may have changed).
    bool takeStructureChanges();

    // Whether the root's `property` changed since the previous call (the wallpaper's atom).
    void watchRootProperty(xcb_atom_t property) { watchedProperty_ = property; }
    bool takeWatchedPropertyChange();

    // Also counts drawing into `pixmap` (none: stop watching the previous one).
    void watchPixmap(std::optional<xcb_pixmap_t> pixmap);
    // Whether the watched pixmap was drawn into since the previous call.
    bool takePixmapChanges();

    // Blocks until the server sends something or `wakeDescriptor` becomes readable. Call it only after
    // takeChanges() returned false.
    void waitForEvents(int wakeDescriptor) const;

private:
    void handle(xcb_generic_event_t* event);
    void watchWindow(xcb_window_t window);
    void forgetWindow(xcb_window_t window);
    xcb_damage_damage_t createDamage(xcb_drawable_t drawable);

    xcb_connection_t* connection_;
    bool watching_ = false; // Damage is there
    std::uint8_t damageNotify_ = 0;
    bool changed_ = true;
    bool structureChanged_ = true;
    bool propertyChanged_ = true;
    bool pixmapChanged_ = true;
    xcb_atom_t watchedProperty_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, xcb_damage_damage_t> windows_; // root included
    std::optional<xcb_pixmap_t> pixmap_;
    xcb_damage_damage_t pixmapDamage_ = 0;
};

} // namespace norvale::x11
