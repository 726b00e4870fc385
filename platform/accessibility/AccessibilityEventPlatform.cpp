// AT-SPI2 event listeners per observed process, X11 activations and GLib timers, all on the default
// GLib main context.
#include "platform/accessibility/AccessibilityEventPlatform.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/AtspiSession.h"
#include "platform/workspace/Workspace.h"

#include <glib-unix.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace norvale {
namespace {

using Element = AccessibilityEventPlatform::Element;

// The AT-SPI events that report what each notification reports.
const std::map<std::string, std::vector<const char*>>& atspiEventTypes() {
    // Built on the first call and shared afterwards. Several names map to one event type
    // (window:activate stands for three), so addNotification has to skip types it already listens
    // to.
    static const std::map<std::string, std::vector<const char*>> types = {
        {"AXApplicationActivated", {"window:activate"}},
        {"AXCreated", {"object:children-changed:add"}},
        {"AXFocusedUIElementChanged", {"object:state-changed:focused"}},
        {"AXFocusedWindowChanged", {"window:activate"}},
        {"AXLayoutChanged", {"object:bounds-changed"}},
        {"AXMainWindowChanged", {"window:activate"}},
        {"AXMenuClosed", {"window:destroy"}},
        {"AXMenuOpened", {"window:create"}},
        {"AXRowCountChanged", {"object:row-inserted", "object:row-deleted"}},
        {"AXScrolled", {"object:visible-data-changed"}},
        {"AXSelectedChildrenChanged", {"object:selection-changed"}},
        {"AXSelectedRowsChanged", {"object:selection-changed"}},
        {"AXSelectedTextChanged", {"object:text-selection-changed"}},
        {"AXTitleChanged", {"object:property-change:accessible-name"}},
        {"AXUIElementDestroyed", {"object:children-changed:remove"}},
        {"AXValueChanged", {"object:text-changed", "object:property-change:accessible-value", "object:value-changed"}},
        {"AXWindowMoved", {"window:move"}},
        {"AXWindowResized", {"window:resize"}},
    };
    return types;
}

// Owns one reference: whoever builds a handle passes in a reference of its own, and the destructor
// drops it.
struct AtspiElementHandle : AccessibilityEventPlatform::Element {
    explicit AtspiElementHandle(AtspiAccessible* accessible) : accessible(accessible) {}
    ~AtspiElementHandle() override { g_object_unref(accessible); }
    AtspiAccessible* accessible;
};

// The string belongs to the accessible's application object, so copy it to keep it. It is nullptr
// when the accessible has no application object.
const char* busNameOf(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return object->app != nullptr ? object->app->bus_name : nullptr;
}

// Listens to the event types that the registered notifications need, and passes on the events whose
// source belongs to the observed application (same bus connection). Event payloads are never read.
class AtspiObserver : public AccessibilityEventPlatform::Observer {
public:
    // Takes over the caller's reference to `application`; the destructor releases it. Without a
    // bus name busName_ stays empty, and onEvent then passes on nothing.
    AtspiObserver(AtspiAccessible* application, std::function<void(std::shared_ptr<Element>)> onNotification)
        : application_(application), onNotification_(std::move(onNotification)) {
        const char* busName = busNameOf(application);
        busName_ = busName != nullptr ? busName : "";
        // The listener keeps a plain `this`, so the observer must stay at its address until the
        // destructor has deregistered every type.
        listener_ = atspi_event_listener_new(&AtspiObserver::onEvent, this, nullptr);
    }

    ~AtspiObserver() override {
        for (const std::string& type : registeredTypes_)
            atspi_event_listener_deregister(listener_, type.c_str(), nullptr);
        g_object_unref(listener_);
        g_object_unref(application_);
    }

    std::shared_ptr<Element> applicationElement() override {
        return std::make_shared<AtspiElementHandle>(ATSPI_ACCESSIBLE(g_object_ref(application_)));
    }

    std::vector<std::shared_ptr<Element>> focusedElements() override { return {}; }

    // The element is ignored because onEvent filters by process. A name missing from the table
    // registers nothing. After AXApplicationActivated, adding AXFocusedWindowChanged finds
    // window:activate already registered, so one event still calls the handler once.
    void addNotification(const std::shared_ptr<Element>&, const std::string& notification) override {
        auto types = atspiEventTypes().find(notification);
        if (types == atspiEventTypes().end())
            return;
        for (const char* type : types->second) {
            if (registeredTypes_.count(type) != 0)
                continue;
            GError* error = nullptr;
            // A type enters the set only when its registration succeeded. A later call can
            // therefore try a failed one again, and the destructor deregisters just what is in
            // place.
            if (atspi_event_listener_register(listener_, type, &error))
                registeredTypes_.insert(type);
            if (error != nullptr)
                g_error_free(error);
        }
    }

private:
    // The listener hears these event types from every application on the bus, so the source's bus
    // name is compared with the observed one. The callback owns the event and must free it on each
    // path, matching or not.
    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<AtspiObserver*>(data);
        if (event->source != nullptr && !self->busName_.empty()) {
            const char* busName = busNameOf(event->source);
            // The handle gets its own reference to the source, so the element stays valid after
            // the event is freed below.
            if (busName != nullptr && self->busName_ == busName && self->onNotification_)
                self->onNotification_(
                    std::make_shared<AtspiElementHandle>(ATSPI_ACCESSIBLE(g_object_ref(event->source))));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiAccessible* application_;
    std::string busName_;
    std::function<void(std::shared_ptr<Element>)> onNotification_;
    AtspiEventListener* listener_ = nullptr;
    std::set<std::string> registeredTypes_;
};

// Changes of the root window's _NET_ACTIVE_WINDOW on a connection of its own, read when GLib finds the
// connection readable.
class ActivationWatch {
public:
    // A failure at any step leaves source_ at 0: the object exists but never calls the handler.
    // Only changes after construction are reported, not the window active at that moment.
    explicit ActivationWatch(std::function<void()> handler) : handler_(std::move(handler)) {
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, which is why the error is
        // queried here and the destructor disconnects in either case.
        if (xcb_connection_has_error(connection_) != 0)
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const char name[] = "_NET_ACTIVE_WINDOW";
        // The 0 asks the server to create the atom if no client has done so yet, so the watch also
        // works when it starts before the property is first set.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
        if (atom == nullptr || screen == nullptr) {
            free(atom);
            return;
        }
        activeWindowAtom_ = atom->atom;
        free(atom);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Requests wait in a buffer until flushed. Without this the server might never learn of
        // the event mask, and the descriptor would never become readable.
        xcb_flush(connection_);
        source_ = g_unix_fd_add(xcb_get_file_descriptor(connection_), G_IO_IN, &ActivationWatch::onReadable, this);
    }

    // The GLib source goes first, so that the main loop does not poll a descriptor that the
    // disconnect has closed.
    ~ActivationWatch() {
        if (source_ != 0)
            g_source_remove(source_);
        xcb_disconnect(connection_);
    }

    // The GLib source points at this object and the destructor closes the connection, so a copy
    // would close it twice.
    ActivationWatch(const ActivationWatch&) = delete;
    ActivationWatch& operator=(const ActivationWatch&) = delete;

private:
    static gboolean onReadable(int, GIOCondition, gpointer data) {
        auto* self = static_cast<ActivationWatch*>(data);
        bool activated = false;
        // The queue is emptied completely: events already read from the socket into xcb's queue
        // would not make the descriptor readable again. Several changes found in one pass lead to
        // a single handler call.
        while (xcb_generic_event_t* event = xcb_poll_for_event(self->connection_)) {
            // The top bit of the type marks events sent by another client through SendEvent;
            // masking it leaves the plain event number.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == self->activeWindowAtom_)
                activated = true;
            free(event);
        }
        // A broken connection cannot recover, so the source ends here. Returning G_SOURCE_REMOVE
        // destroys it, and source_ becomes 0 so that the destructor does not remove it a second
        // time.
        if (xcb_connection_has_error(self->connection_) != 0) {
            self->source_ = 0;
            return G_SOURCE_REMOVE;
        }
        if (activated && self->handler_)
            self->handler_();
        return G_SOURCE_CONTINUE;
    }

    std::function<void()> handler_;
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    guint source_ = 0;
};

// A one-shot timer; cancelling after it ran does nothing.
struct Timer {
    // Shared by the GLib callback and the cancel function. Whichever acts first sets `finished`,
    // which tells the cancel function that `source` no longer names a live source.
    std::function<void()> action;
    guint source = 0;
    bool finished = false;
};

class SessionAccessibilityEventPlatform : public AccessibilityEventPlatform {
public:
    bool isTrusted() override { return isAccessibilityTrusted(); }

    // The qualified name reaches the free function; unqualified, the method would call itself.
    std::optional<std::int32_t> frontmostProcessIdentifier() override { return norvale::frontmostProcessIdentifier(); }

    std::int32_t ownProcessIdentifier() override { return static_cast<std::int32_t>(getpid()); }

    void observeActivations(std::function<void()> handler) override {
        // There is one watch at a time: a second call replaces the first handler.
        activations_ = std::make_unique<ActivationWatch>(std::move(handler));
    }

    void stopObservingActivations() override { activations_.reset(); }

    std::unique_ptr<Observer> createObserver(std::int32_t processIdentifier,
                                             std::function<void(std::shared_ptr<Element>)> onNotification) override {
        // This is a new reference, which the observer takes over.
        AtspiAccessible* application = atspiApplicationOfProcess(processIdentifier);
        if (application == nullptr)
            return nullptr;
        return std::make_unique<AtspiObserver>(application, std::move(onNotification));
    }

    std::function<void()> runAfter(std::chrono::milliseconds delay, std::function<void()> action) override {
        auto timer = std::make_shared<Timer>();
        timer->action = std::move(action);
        // GLib carries only a raw pointer, so a heap-allocated shared_ptr keeps the timer alive
        // for it. The destroy callback deletes that pointer once the source is gone, whether it
        // fired or was cancelled.
        auto* held = new std::shared_ptr<Timer>(timer);
        // GLib takes an unsigned interval, so a delay of -5 ms becomes 0 instead of wrapping to a
        // huge value, and very long delays stop at G_MAXINT.
        guint interval = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXINT));
        timer->source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, interval,
            [](gpointer data) -> gboolean {
                Timer& fired = **static_cast<std::shared_ptr<Timer>*>(data);
                // Set before the action runs, so an action that calls its own cancel function does
                // not remove the source that is being dispatched.
                fired.finished = true;
                // Moving the action out releases what it captured when this callback returns, even
                // if the caller keeps the cancel function much longer.
                auto action = std::move(fired.action);
                if (action)
                    action();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<Timer>*>(data); });
        return [timer] {
            // A second cancel finds `finished` set and does nothing. Removing the source deletes
            // GLib's share of the timer, while this lambda's share keeps it valid.
            if (!timer->finished) {
                timer->finished = true;
                g_source_remove(timer->source);
            }
        };
    }

private:
    std::unique_ptr<ActivationWatch> activations_;
};

} // namespace

// Created on first use and shared by all callers, so they also share the single activation watch.
AccessibilityEventPlatform& systemAccessibilityEventPlatform() {
    static SessionAccessibilityEventPlatform platform;
    return platform;
}

} // namespace norvale
