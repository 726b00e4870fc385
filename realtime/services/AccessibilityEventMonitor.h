// Turns the accessibility notifications of the frontmost application into single, slightly delayed
// calls, so that the recognition pipeline looks again soon after something on screen changed.
#pragma once

#include "platform/accessibility/AccessibilityEventPlatform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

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
