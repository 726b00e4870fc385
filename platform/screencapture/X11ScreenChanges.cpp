// Damage and structure reports of an X screen.
#include "platform/screencapture/X11ScreenChanges.h"

#include "platform/screencapture/X11Support.h"

#include <poll.h>

#include <cstdlib>
#include <utility>

namespace norvale::x11 {

ScreenChanges::ScreenChanges(xcb_connection_t* connection, xcb_window_t root) : connection_(connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (extension == nullptr || !extension->present)
        return;
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    if (!version)
        return;
    watching_ = true;
    damageNotify_ = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
    // Events first, then the list: a window made in between is reported as created.
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &events);
    watchWindow(root);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            watchWindow(children[i]);
    }
    xcb_flush(connection_);
}

ScreenChanges::~ScreenChanges() {
    if (xcb_connection_has_error(connection_) != 0)
        return;
    // Damage objects of windows that went away are gone with them; the errors are never read.
    for (const auto& [window, damage] : windows_)
        xcb_damage_destroy(connection_, damage);
    if (pixmapDamage_ != 0)
        xcb_damage_destroy(connection_, pixmapDamage_);
    xcb_flush(connection_);
}

xcb_damage_damage_t ScreenChanges::createDamage(xcb_drawable_t drawable) {
    xcb_damage_damage_t damage = xcb_generate_id(connection_);
    xcb_damage_create(connection_, damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    return damage;
}

void ScreenChanges::watchWindow(xcb_window_t window) {
    if (windows_.count(window) == 0)
        windows_.emplace(window, createDamage(window));
}

void ScreenChanges::forgetWindow(xcb_window_t window) {
    auto known = windows_.find(window);
    if (known == windows_.end())
        return;
    xcb_damage_destroy(connection_, known->second);
    windows_.erase(known);
}

void ScreenChanges::watchPixmap(std::optional<xcb_pixmap_t> pixmap) {
    if (!watching_ || pixmap == pixmap_)
        return;
    if (pixmapDamage_ != 0)
        xcb_damage_destroy(connection_, pixmapDamage_);
    pixmapDamage_ = pixmap ? createDamage(*pixmap) : 0;
    pixmap_ = pixmap;
    pixmapChanged_ = true;
}

void ScreenChanges::handle(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == damageNotify_) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        // Empties the damage so that the next drawing is reported again.
        xcb_damage_subtract(connection_, notify->damage, XCB_NONE, XCB_NONE);
        changed_ = true;
        if (pixmapDamage_ != 0 && notify->damage == pixmapDamage_)
            pixmapChanged_ = true;
        return;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        // A window id can come back once its first owner is gone: its damage is made anew.
        xcb_window_t window = reinterpret_cast<const xcb_create_notify_event_t*>(event)->window;
        forgetWindow(window);
        watchWindow(window);
        structureChanged_ = changed_ = true;
        break;
    }
    case XCB_DESTROY_NOTIFY:
        // Its damage went with it.
        windows_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        structureChanged_ = changed_ = true;
        break;
    case XCB_REPARENT_NOTIFY: {
        // A window put into a window manager's frame is watched through the frame (its end is not
        // reported here); one put back on the root is a top-level window again.
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->parent == reparent->event)
            watchWindow(reparent->window);
        else
            forgetWindow(reparent->window);
        structureChanged_ = changed_ = true;
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
        structureChanged_ = changed_ = true;
        break;
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        changed_ = true;
        break;
    case XCB_PROPERTY_NOTIFY:
        if (reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == watchedProperty_)
            propertyChanged_ = changed_ = true;
        break;
    default:
        break; // errors of requests for windows that went away, and the like
    }
}

bool ScreenChanges::takeChanges() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (watching_)
            handle(event);
        std::free(event);
    }
    xcb_flush(connection_);
    if (!watching_ || xcb_connection_has_error(connection_) != 0)
        return true;
    return std::exchange(changed_, false);
}

bool ScreenChanges::takeStructureChanges() {
    return !watching_ || std::exchange(structureChanged_, false);
}

bool ScreenChanges::takeWatchedPropertyChange() {
    return !watching_ || std::exchange(propertyChanged_, false);
}

bool ScreenChanges::takePixmapChanges() {
    return !watching_ || std::exchange(pixmapChanged_, false);
}

void ScreenChanges::waitForEvents(int wakeDescriptor) const {
    pollfd descriptors[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    poll(descriptors, 2, -1); // an interruption returns early; the caller looks again
}

} // namespace norvale::x11
