// The monitor against a scripted platform with a manual clock: attaching, following and debouncing.
#include "realtime/services/AccessibilityEventMonitor.h"

#include <gtest/gtest.h>

#include <map>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using Element = AccessibilityEventPlatform::Element;

// Tests how the monitor attaches to the frontmost application, follows activations and merges
// notifications into delayed events. The scripted platform stands in for the system: it hands out
// observers, counts registrations by element name and keeps timers in a map that only advance()
// runs. A test posts a notification or an activation, moves the clock and reads the times at which
// the monitor called onEvent. No real time passes, so the expected times are exact.
struct NamedElement : Element {
    explicit NamedElement(std::string n) : name(std::move(n)) {}
    std::string name;
};

class ScriptedPlatform : public AccessibilityEventPlatform {
public:
    // The monitor owns the observer, while the platform keeps a plain pointer to it under its
    // process identifier. The destructor removes that pointer, so platform.observers shows which
    // observers are still alive, and the platform has to outlive them.
    struct ScriptedObserver : Observer {
        ScriptedObserver(ScriptedPlatform& p, std::int32_t pid) : platform(p), processIdentifier(pid) {}
        ~ScriptedObserver() override { platform.observers.erase(processIdentifier); }
        std::shared_ptr<Element> applicationElement() override {
            return std::make_shared<NamedElement>("app" + std::to_string(processIdentifier));
        }
        std::vector<std::shared_ptr<Element>> focusedElements() override {
            return {std::make_shared<NamedElement>("window"), std::make_shared<NamedElement>("field")};
        }
        // The cast relies on the elements being NamedElement, as those created in this platform
        // are. Counting by name lets a test see which element was registered on, and how often.
        void addNotification(const std::shared_ptr<Element>& element, const std::string&) override {
            platform.registrations[static_cast<NamedElement&>(*element).name] += 1;
        }
        ScriptedPlatform& platform;
        std::int32_t processIdentifier;
        std::function<void(std::shared_ptr<Element>)> onNotification;
    };

    bool isTrusted() override { return trusted; }
    std::optional<std::int32_t> frontmostProcessIdentifier() override { return frontmost; }
    std::int32_t ownProcessIdentifier() override { return 1; }
    void observeActivations(std::function<void()> handler) override { activation = std::move(handler); }
    void stopObservingActivations() override { activation = nullptr; }
    std::unique_ptr<Observer> createObserver(std::int32_t pid,
                                             std::function<void(std::shared_ptr<Element>)> notify) override {
        auto observer = std::make_unique<ScriptedObserver>(*this, pid);
        observer->onNotification = std::move(notify);
        observers[pid] = observer.get();
        return observer;
    }
    // The returned function cancels the timer. Identifiers are not reused, so calling it after the
    // timer has fired erases nothing and cannot hit a later timer.
    std::function<void()> runAfter(std::chrono::milliseconds delay, std::function<void()> action) override {
        int id = nextTimer++;
        timers[id] = {now + delay, std::move(action)};
        return [this, id] { timers.erase(id); };
    }

    // Runs the due timers in deadline order, each at its own time.
    void advance(std::chrono::milliseconds by) {
        const auto target = now + by;
        while (true) {
            // The search starts again after every action, so a timer added by an action still runs
            // in this call if it is due by the target. The strict comparison gives equal deadlines
            // to the lower identifier, the one scheduled first.
            auto due = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.first <= target && (due == timers.end() || it->second.first < due->second.first))
                    due = it;
            if (due == timers.end())
                break;
            // Set before the action runs, so that it sees its own deadline as the current time and
            // new timers count from there.
            now = due->second.first;
            // Moved out and erased before the call, because the action may add or cancel timers.
            // Cancelling its own entry would otherwise destroy the function while it runs.
            auto action = std::move(due->second.second);
            timers.erase(due);
            action();
        }
        // Time reaches the target even when no timer was due.
        now = target;
    }
    // Throws std::out_of_range when the process is not observed, so a test cannot post to an
    // application the monitor has left.
    void notify(std::int32_t pid) { observers.at(pid)->onNotification(std::make_shared<NamedElement>("posted")); }
    void activate(std::int32_t pid) {
        frontmost = pid;
        if (activation)
            activation();
    }

    bool trusted = true;
    std::optional<std::int32_t> frontmost = 100;
    std::function<void()> activation;
    std::map<std::int32_t, ScriptedObserver*> observers;
    std::map<std::string, int> registrations;
    std::map<int, std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::chrono::milliseconds now{0};
    int nextTimer = 0;
};

class AccessibilityEventMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stores the manual time of each call, so a test can check both how many events came and
        // when.
        monitor.onEvent = [this] { events.push_back(platform.now); };
    }
    // Declared before the monitor and so destroyed after it: the observer the monitor still holds
    // erases itself from this object's map.
    ScriptedPlatform platform;
    AccessibilityEventMonitor monitor{platform, realtimeAccessibilityNotifications()};
    std::vector<std::chrono::milliseconds> events;
};

TEST_F(AccessibilityEventMonitorTest, MergesABurstIntoOneCallThirtyFiveMillisecondsAfterItsStart) {
    monitor.start();
    platform.advance(100ms); // the attach event
    events.clear();
    // Notifications arrive at 100, 102 and so on up to 118 ms. The wait counts from the first and
    // is not restarted, which gives 135. The one at 150 opens a new wait that ends at 185.
    for (int i = 0; i < 10; ++i) {
        platform.notify(100);
        platform.advance(2ms);
    }
    platform.advance(30ms);
    platform.notify(100); // 50 ms after the first of the burst
    platform.advance(100ms);
    EXPECT_EQ(events, (std::vector<std::chrono::milliseconds>{135ms, 185ms}));
}

TEST_F(AccessibilityEventMonitorTest, StopDuringAPendingEventCallsNothing) {
    monitor.start();
    // The event of the attachment is still waiting here, as the clock has not moved since start().
    monitor.stop();
    platform.advance(100ms);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(monitor.observedPID(), 0);
    EXPECT_FALSE(platform.activation);
}

TEST_F(AccessibilityEventMonitorTest, FollowsActivationsButNotOurOwnPanel) {
    monitor.start();
    EXPECT_EQ(monitor.observedPID(), 100);
    EXPECT_EQ(platform.registrations["app100"], 18);
    EXPECT_EQ(platform.registrations["field"], 18);
    platform.advance(100ms);

    platform.activate(1); // our own process
    EXPECT_EQ(monitor.observedPID(), 100);
    platform.advance(100ms);
    // One event from start() and one from the activation, although the observed process stays the
    // same.
    EXPECT_EQ(events.size(), 2u); // the activation itself still schedules one

    platform.registrations.clear();
    platform.activate(100); // already observed: re-registers on the focused elements only
    EXPECT_EQ(platform.registrations["field"], 18);
    EXPECT_EQ(platform.registrations.count("app100"), 0u);
    platform.advance(100ms);
    EXPECT_EQ(events.size(), 3u);

    platform.activate(200); // a new application, and no notification at all
    EXPECT_EQ(monitor.observedPID(), 200);
    EXPECT_EQ(platform.observers.count(100), 0u);
    platform.advance(100ms);
    EXPECT_EQ(events.size(), 4u);
    // Three advances of 100 ms put the last activation at 300 ms, and its event follows 35 ms
    // later.
    EXPECT_EQ(events.back(), 335ms);
}

TEST_F(AccessibilityEventMonitorTest, ReattachingTheObservedApplicationSchedulesNothing) {
    monitor.start();
    platform.advance(100ms);
    events.clear();
    // Unlike an activation of the same application, a second start() brings no event.
    monitor.start(); // attaches to the same application again
    platform.advance(100ms);
    EXPECT_TRUE(events.empty());
}

TEST_F(AccessibilityEventMonitorTest, WithoutTrustNothingIsRegisteredAndNothingFires) {
    platform.trusted = false;
    monitor.start();
    // Without trust start() leaves no activation handler behind, so this changes the frontmost
    // process and calls nothing.
    platform.activate(200);
    platform.advance(100ms);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(platform.observers.empty());
    EXPECT_FALSE(platform.activation);
}

TEST_F(AccessibilityEventMonitorTest, NotificationsOfANewElementRegisterOnIt) {
    monitor.start();
    platform.notify(100);
    // The clock has not moved since the notification, so the registration does not wait for the
    // delayed event.
    EXPECT_EQ(platform.registrations["posted"], 18);
}

} // namespace
} // namespace norvale
