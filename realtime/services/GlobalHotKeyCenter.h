// The global hot-key centre: registered hot keys and their actions, released when it goes.
#pragma once

#include "platform/hotkeys/HotKeyService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace norvale {

// Hot keys registered with the platform and the actions they run, by hot-key id. Destroying the centre
// releases every registered key and then removes the installed event handler.
class GlobalHotKeyCenter {
public:
    explicit GlobalHotKeyCenter(HotKeyService& platform = systemHotKeyService());
    ~GlobalHotKeyCenter();
    GlobalHotKeyCenter(const GlobalHotKeyCenter&) = delete;
    GlobalHotKeyCenter& operator=(const GlobalHotKeyCenter&) = delete;

    // Releases every registered key with the platform and drops its action; actions without a
    // registration stay.
    void unregisterAll();

    std::optional<HotKeyEventHandler> eventHandler;
    std::map<std::uint32_t, HotKeyReference> registrations;
    std::map<std::uint32_t, std::function<void()>> actions;

private:
    HotKeyService& platform_;
};

} // namespace norvale
