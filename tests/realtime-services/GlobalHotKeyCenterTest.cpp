// The hot-key centre's teardown and the update presentation's equality.
#include "realtime/services/GlobalHotKeyCenter.h"
#include "realtime/services/ServiceShells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale {
namespace {

// Checks which platform calls the hot-key centre makes when it lets go of its keys, and in what
// order. The tests fill the centre's tables directly instead of registering keys, and this service
// writes down each call as text for comparison.
class RecordingHotKeyService : public HotKeyService {
public:
    void unregisterHotKey(const HotKeyReference& hotKey) override {
        calls.push_back("unregister " + std::to_string(hotKey.keycode));
    }
    void removeEventHandler(const HotKeyEventHandler& handler) override {
        calls.push_back("remove handler " + std::to_string(handler.id));
    }
    std::vector<std::string> calls;
};

TEST(GlobalHotKeyCenterTest, DestructionReleasesEveryKeyBeforeRemovingTheHandler) {
    // Lives outside the inner block, so the calls made by the centre's destructor can still be
    // read afterwards.
    RecordingHotKeyService platform;
    {
        GlobalHotKeyCenter center(platform);
        center.eventHandler = HotKeyEventHandler{9};
        center.registrations = {{1, {1, 38, 0}}, {2, {1, 40, 4}}};
        center.actions = {{1, [] {}}, {2, [] {}}};
    }
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"unregister 38", "unregister 40", "remove handler 9"}));
}

TEST(GlobalHotKeyCenterTest, UnregisterAllKeepsActionsWithoutRegistrationAndRunsOnce) {
    RecordingHotKeyService platform;
    GlobalHotKeyCenter center(platform);
    center.unregisterAll();
    EXPECT_TRUE(platform.calls.empty());

    center.registrations = {{1, {1, 38, 0}}};
    center.actions = {{1, [] {}}, {5, [] {}}};
    center.unregisterAll();
    // The first call emptied the registrations, so this one finds nothing to release and 38 is
    // recorded once.
    center.unregisterAll();
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"unregister 38"}));
    EXPECT_TRUE(center.registrations.empty());
    // Action 1 went with its registration; action 5 had none and stays.
    EXPECT_EQ(center.actions.size(), 1u);
    EXPECT_EQ(center.actions.count(5), 1u);
}

TEST(AppUpdatePresentationTest, DiffersWhenOnlyTheActionStateDiffers) {
    AppUpdatePresentation a{"1.2", "Update", "arrow.down", "", true};
    AppUpdatePresentation b = a;
    EXPECT_EQ(a, b);
    // The other fields remain equal copies, so this flag alone must make the difference.
    b.actionEnabled = false;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace norvale
