// XInput2 raw key events on the root window, resynchronised from the server's key map.
#include "platform/modifierkeys/ModifierKeyMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace norvale {

namespace {

// With no key event for this long, the key map is read again, so a release the server never
// reported (a device unplugged, a keyboard grab of another client in old servers) does not stick.
constexpr int resyncMilliseconds = 1000;

// Left and right keys share one flag, and the AltGr keysyms count as option. Other keys give 0,
// which adds nothing when flags are combined.
std::uint64_t flagOfKeysym(KeySym keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierKeyFlags::shift;
    case XK_Control_L:
    case XK_Control_R:
        return ModifierKeyFlags::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return ModifierKeyFlags::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return ModifierKeyFlags::command;
    default:
        return 0;
    }
}

} // namespace

// Owns the display and the stop event, and holds the pressed state of each key code. Modifier
// flags are derived from that state, not adjusted event by event.
struct ModifierKeyMonitor::Connection {
    Display* display = nullptr;
    int inputOpcode = 0;
    int stopEvent = -1;
    std::array<std::uint64_t, 256> keyFlags{}; // by key code
    std::bitset<256> down;

    // open() can give up at several points, so the initial values tell which resources exist to be
    // released.
    ~Connection() {
        if (display)
            XCloseDisplay(display);
        if (stopEvent >= 0)
            ::close(stopEvent);
    }

    // Clearing first matters after a remap: a key that is no longer a modifier must not keep its
    // old flag. The keysym is the one in group 0, level 0, so held modifiers do not change the
    // result.
    void readKeyFlags() {
        keyFlags.fill(0);
        int low = 0, high = 0;
        XDisplayKeycodes(display, &low, &high);
        for (int code = std::max(low, 0); code <= std::min(high, 255); ++code)
            keyFlags[static_cast<std::size_t>(code)] =
                flagOfKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
    }

    // The server packs one bit per key code, lowest bit first: code 50 is bit 2 of byte 6. All 256
    // states are overwritten, which also drops keys wrongly believed down.
    void readKeyMap() {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        for (std::size_t code = 0; code < 256; ++code)
            down[code] = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
    }

    // With both Shift keys down, releasing one leaves the shift flag set through the other.
    std::uint64_t flags() const {
        std::uint64_t result = 0;
        for (std::size_t code = 0; code < 256; ++code)
            if (down[code])
                result |= keyFlags[code];
        return result;
    }
};

// Gives null when any checked step fails. Events are selected before the key map is read, so a key
// changing in between is still queued for run().
std::unique_ptr<ModifierKeyMonitor> ModifierKeyMonitor::open(const std::string& displayName) {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!connection->display)
        return nullptr;
    int event = 0, error = 0;
    if (!XQueryExtension(connection->display, "XInputExtension", &connection->inputOpcode, &event, &error))
        return nullptr;
    int major = 2, minor = 0;
    if (XIQueryVersion(connection->display, &major, &minor) != Success)
        return nullptr;

    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof maskBits), maskBits};
    XISelectEvents(connection->display, DefaultRootWindow(connection->display), &mask, 1);
    // MappingNotify reaches a client whatever its event mask, so run() still learns of keyboard
    // remaps.
    XSelectInput(connection->display, DefaultRootWindow(connection->display), NoEventMask);

    connection->stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->stopEvent < 0)
        return nullptr;
    connection->readKeyFlags();
    connection->readKeyMap();
    // False keeps the events already queued, for run() to apply.
    XSync(connection->display, False);
    return std::unique_ptr<ModifierKeyMonitor>(new ModifierKeyMonitor(std::move(connection)));
}

// The flags are set before the thread starts, so modifiers already held show from the beginning.
ModifierKeyMonitor::ModifierKeyMonitor(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
    flags_ = connection_->flags();
    reader_ = std::thread([this] { run(); });
}

// The event stays readable once written, so the stop is noticed even if the thread is not yet
// waiting. The join must finish before the connection is destroyed, since the thread uses it.
ModifierKeyMonitor::~ModifierKeyMonitor() {
    std::uint64_t one = 1;
    (void)::write(connection_->stopEvent, &one, sizeof one);
    reader_.join();
}

// Only this thread uses the X connection after open().
void ModifierKeyMonitor::run() {
    Connection& connection = *connection_;
    Display* display = connection.display;
    pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {connection.stopEvent, POLLIN, 0}};
    for (;;) {
        bool sawKey = false;
        // Xlib may already have moved events from the socket into its own queue, where poll()
        // cannot see them, so the queue is emptied before waiting.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                connection.readKeyFlags();
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            // XGetEventData comes last because its success must be paired with XFreeEventData;
            // events skipped here have nothing to free.
            if (cookie->type != GenericEvent || cookie->extension != connection.inputOpcode ||
                !XGetEventData(display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                int code = static_cast<XIRawEvent*>(cookie->data)->detail;
                if (code >= 0 && code < 256)
                    connection.down[static_cast<std::size_t>(code)] = cookie->evtype == XI_RawKeyPress;
                sawKey = true;
            }
            XFreeEventData(display, cookie);
        }
        // Published once per emptied queue, so a burst of keys costs one recomputation.
        if (sawKey)
            flags_ = connection.flags();

        // An interrupted poll() may leave these fields unwritten; clearing them keeps old results
        // from being taken for new ones.
        watched[0].revents = watched[1].revents = 0;
        int ready = ::poll(watched, 2, resyncMilliseconds);
        if (ready < 0 && errno != EINTR)
            return;
        if (watched[1].revents)
            return;
        // The display connection is gone, so the thread ends with the flags at their last value.
        if (watched[0].revents & (POLLERR | POLLHUP))
            return;
        // Only a full timeout reaches this, so steady key traffic postpones the reread.
        if (ready == 0) {
            connection.readKeyMap();
            flags_ = connection.flags();
        }
    }
}

} // namespace norvale
