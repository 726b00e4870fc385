// Teardown of the global hot-key centre.
#include "realtime/services/GlobalHotKeyCenter.h"

#include <vector>

namespace norvale {

GlobalHotKeyCenter::GlobalHotKeyCenter(HotKeyService& platform) : platform_(platform) {}

GlobalHotKeyCenter::~GlobalHotKeyCenter() {
    // The keys are released while the event handler is still installed; the handler goes last.
    unregisterAll();
    if (eventHandler) {
        platform_.removeEventHandler(*eventHandler);
        eventHandler.reset();
    }
}

void GlobalHotKeyCenter::unregisterAll() {
    // The ids are copied because the loop below erases from `registrations`, which would break a
    // loop running over the map itself.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, hotKey] : registrations)
        ids.push_back(id);
    for (std::uint32_t id : ids) {
        auto registration = registrations.find(id);
        if (registration == registrations.end())
            continue;
        // Copied out first, since erasing destroys the entry.
        HotKeyReference hotKey = registration->second;
        registrations.erase(registration);
        platform_.unregisterHotKey(hotKey);
        actions.erase(id);
    }
}

} // namespace norvale
