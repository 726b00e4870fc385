// Attaching to the frontmost application, following its focused elements, and debouncing.
#include "realtime/services/AccessibilityEventMonitor.h"

namespace norvale {

// Follows the frontmost application's accessibility notifications and turns bursts of them into
// single delayed onEvent calls. Starting registers for application activations and attaches an
// observer to the application in front; each activation attaches again, replacing the observer
// when the process has changed. Each notification also registers the element it came from and the
// currently focused ones, so coverage follows the focus. Attachments, activations and
// notifications all lead to one debounce timer, whose stored cancel function doubles as the mark
// of a pending event. Handlers reach the monitor through a weak pointer that its destructor
// invalidates.
const std::vector<std::string>& realtimeAccessibilityNotifications() {
    static const std::vector<std::string> names = {"AXApplicationActivated",
                                                   "AXCreated",
                                                   "AXFocusedUIElementChanged",
                                                   "AXFocusedWindowChanged",
                                                   "AXLayoutChanged",
                                                   "AXMainWindowChanged",
                                                   "AXMenuClosed",
                                                   "AXMenuOpened",
                                                   "AXRowCountChanged",
                                                   "AXScrolled",
                                                   "AXSelectedChildrenChanged",
                                                   "AXSelectedRowsChanged",
                                                   "AXSelectedTextChanged",
                                                   "AXTitleChanged",
                                                   "AXUIElementDestroyed",
                                                   "AXValueChanged",
                                                   "AXWindowMoved",
                                                   "AXWindowResized"};
    return names;
}

AccessibilityEventMonitor::AccessibilityEventMonitor(AccessibilityEventPlatform& platform,
                                                     std::vector<std::string> notifications)
    : platform_(platform), notifications_(std::move(notifications)),
      self_(std::make_shared<AccessibilityEventMonitor*>(this)) {}

AccessibilityEventMonitor::~AccessibilityEventMonitor() {
    *self_ = nullptr;
    // The shared self pointer is already null here, so a handler called while the monitor stops
    // does nothing.
    stop();
}

void AccessibilityEventMonitor::start() {
    if (!platform_.isTrusted())
        return;
    // Calling start again attaches again but does not register a second activation handler.
    if (!observingActivations_) {
        std::weak_ptr<AccessibilityEventMonitor*> weak = self_;
        platform_.observeActivations([weak] {
            auto self = weak.lock();
            if (!self || *self == nullptr)
                return;
            (*self)->attachToFrontmostApplication();
            (*self)->scheduleEvent();
        });
        observingActivations_ = true;
    }
    attachToFrontmostApplication();
}

void AccessibilityEventMonitor::stop() {
    if (cancelDebounce_) {
        // The member is emptied before the cancel function runs. Left set, it would look like a
        // pending event, and scheduleEvent would ignore everything after a restart.
        auto cancel = std::move(cancelDebounce_);
        cancelDebounce_ = nullptr;
        cancel();
    }
    detach();
    if (observingActivations_) {
        platform_.stopObservingActivations();
        observingActivations_ = false;
    }
}

void AccessibilityEventMonitor::attachToFrontmostApplication() {
    if (!platform_.isTrusted())
        return;
    std::optional<std::int32_t> frontmost = platform_.frontmostProcessIdentifier();
    // Our own panel coming to the front leaves the observed application observed.
    if (!frontmost || *frontmost == platform_.ownProcessIdentifier())
        return;
    // The same application keeps its observer; only its focused elements are looked up again.
    if (*frontmost == observedPID_) {
        observeFocusedElements();
        return;
    }
    detach();
    std::weak_ptr<AccessibilityEventMonitor*> weak = self_;
    auto observer =
        platform_.createObserver(*frontmost, [weak](std::shared_ptr<AccessibilityEventPlatform::Element> element) {
            auto self = weak.lock();
            if (self && *self != nullptr)
                (*self)->handleNotification(element);
        });
    // After a failed creation the process id stays 0, so the next activation tries again, even for
    // the same application.
    if (!observer)
        return;
    // The observer and the application element must be stored before the registrations below,
    // which return early without them.
    observer_ = std::move(observer);
    observedPID_ = *frontmost;
    appElement_ = observer_->applicationElement();
    registerNotifications(appElement_);
    observeFocusedElements();
    // A switch of application changes the screen by itself, so it raises an event without waiting
    // for a notification.
    scheduleEvent();
}

void AccessibilityEventMonitor::detach() {
    observer_.reset();
    appElement_.reset();
    // With the id back at 0, a later attach to the same process creates a new observer instead of
    // taking the shortcut for an observed one.
    observedPID_ = 0;
}

void AccessibilityEventMonitor::registerNotifications(
    const std::shared_ptr<AccessibilityEventPlatform::Element>& element) {
    if (!observer_ || !element)
        return;
    for (const std::string& name : notifications_)
        observer_->addNotification(element, name);
}

void AccessibilityEventMonitor::observeFocusedElements() {
    if (!observer_ || !appElement_)
        return;
    for (const auto& element : observer_->focusedElements())
        registerNotifications(element);
}

void AccessibilityEventMonitor::handleNotification(
    const std::shared_ptr<AccessibilityEventPlatform::Element>& element) {
    // New and newly focused elements are followed too.
    registerNotifications(element);
    observeFocusedElements();
    scheduleEvent();
}

void AccessibilityEventMonitor::scheduleEvent() {
    // The window is not restarted, or steady scrolling could postpone the event without end.
    // Notifications at 0, 20 and 34 ms give one call at about 35 ms; one at 40 ms opens a new
    // window.
    if (cancelDebounce_)
        return; // the pending event absorbs this one
    std::weak_ptr<AccessibilityEventMonitor*> weak = self_;
    cancelDebounce_ = platform_.runAfter(debounceDelay, [weak] {
        auto self = weak.lock();
        if (!self || *self == nullptr)
            return;
        AccessibilityEventMonitor& monitor = **self;
        // Cleared before the callback, so that a notification arriving during onEvent can open the
        // next window.
        monitor.cancelDebounce_ = nullptr;
        if (monitor.onEvent)
            monitor.onEvent();
    });
}

} // namespace norvale
