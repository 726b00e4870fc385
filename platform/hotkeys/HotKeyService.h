// The platform's global hot keys: what it takes to release registered keys and the handler that
// received their presses.
#pragma once

#include <cstdint>

namespace norvale {

// A registered hot key: a key (X keycode) and modifier mask grabbed on a root window, held by one
// display connection.
struct HotKeyReference {
    std::uint32_t rootWindow = 0;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
};

// The handler through which hot-key presses were delivered, as its installer numbered it.
struct HotKeyEventHandler {
    std::uint64_t id = 0;
};

class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // Releases the key; a key that is no longer registered is ignored.
    virtual void unregisterHotKey(const HotKeyReference& hotKey) = 0;
    // Stops delivering presses to the handler.
    virtual void removeEventHandler(const HotKeyEventHandler& handler) = 0;
};

// The hot keys of this process's own X display connection (opened on first use, from DISPLAY). Without
// a display every call does nothing. Safe to call from any thread.
HotKeyService& systemHotKeyService();

} // namespace norvale
