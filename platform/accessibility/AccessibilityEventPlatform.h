// Accessibility notifications of applications, application activations and main-thread timers: what
// the realtime window's accessibility event monitor needs of the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// What the accessibility event monitor needs of the platform. Every call is made on the main thread, and every handler
// the platform is given runs on the main thread.
class AccessibilityEventPlatform {
public:
    // An element of an application's accessibility tree.
    class Element {
    public:
        virtual ~Element() = default;
    };

    // Notifications of one process. Destroying it stops every notification it registered.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual std::shared_ptr<Element> applicationElement() = 0;
        // The focused window, then the focused element, of the application, each only when it is an
        // element; failed reads are left out.
        virtual std::vector<std::shared_ptr<Element>> focusedElements() = 0;
        // Registers `notification` on `element`; errors are ignored.
        virtual void addNotification(const std::shared_ptr<Element>& element, const std::string& notification) = 0;
    };

    virtual ~AccessibilityEventPlatform() = default;
    virtual bool isTrusted() = 0;
    virtual std::optional<std::int32_t> frontmostProcessIdentifier() = 0;
    virtual std::int32_t ownProcessIdentifier() = 0;
    // Calls `handler` after each application activation until stopObservingActivations.
    virtual void observeActivations(std::function<void()> handler) = 0;
    virtual void stopObservingActivations() = 0;
    // An observer of the process whose notifications call `onNotification` with the posting element;
    // nullptr when one cannot be made.
    virtual std::unique_ptr<Observer> createObserver(std::int32_t processIdentifier,
                                                     std::function<void(std::shared_ptr<Element>)> onNotification) = 0;
    // Runs `action` once after `delay` unless the returned cancel function is called first.
    virtual std::function<void()> runAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

// The session's: AT-SPI2 events of the observed process and X11 activations (_NET_ACTIVE_WINDOW),
// both delivered through the default GLib main context, as are the timers. The process's main loop must
// dispatch that context (Qt's does on Linux). Notification names are the platform-neutral "AX..." names;
// each maps to the AT-SPI event types that report the same change. AT-SPI delivers the events of every
// element of a process to one listener, so registering names on single elements adds nothing there.
AccessibilityEventPlatform& systemAccessibilityEventPlatform();

} // namespace norvale
