// Turns the accessibility notifications of the frontmost application into single, slightly delayed
// calls, so that the recognition pipeline looks again soon after something on screen changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// What the monitor needs of the platform. Every call is made on the main thread, and every handler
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

// The 18 notifications the realtime window follows.
const std::vector<std::string>& realtimeAccessibilityNotifications();

// Owned by the application delegate; used on the main thread only. The first notification of a burst
// opens a 35 ms window; everything inside it is merged into one `onEvent` call, and the window is not
// extended. Without accessibility trust at start it stays inactive for good. Never reads text or values.
class AccessibilityEventMonitor {
public:
    AccessibilityEventMonitor(AccessibilityEventPlatform& platform, std::vector<std::string> notifications);
    ~AccessibilityEventMonitor();
    AccessibilityEventMonitor(const AccessibilityEventMonitor&) = delete;
    AccessibilityEventMonitor& operator=(const AccessibilityEventMonitor&) = delete;

    // Set before start; called on the main thread after a debounced event.
    std::function<void()> onEvent;

    void start();
    // Cancels a pending event, detaches and stops following activations; start may follow again.
    void stop();

    std::int32_t observedPID() const { return observedPID_; }

    static constexpr std::chrono::milliseconds debounceDelay{35};

private:
    void attachToFrontmostApplication();
    void detach();
    void observeFocusedElements();
    void handleNotification(const std::shared_ptr<AccessibilityEventPlatform::Element>& element);
    void scheduleEvent();
    void registerNotifications(const std::shared_ptr<AccessibilityEventPlatform::Element>& element);

    AccessibilityEventPlatform& platform_;
    std::vector<std::string> notifications_;
    std::unique_ptr<AccessibilityEventPlatform::Observer> observer_;
    std::shared_ptr<AccessibilityEventPlatform::Element> appElement_;
    std::int32_t observedPID_ = 0;
    bool observingActivations_ = false;
    std::function<void()> cancelDebounce_; // set while an event is pending
    // Handlers given to the platform check this, so that none runs once the monitor is gone.
    std::shared_ptr<AccessibilityEventMonitor*> self_;
};

} // namespace norvale
