// Hot keys as passive grabs of this process's XCB connection.
#include "platform/hotkeys/HotKeyService.h"

#include <xcb/xcb.h>

#include <mutex>

namespace norvale {
namespace {

class X11HotKeyService : public HotKeyService {
public:
    ~X11HotKeyService() override {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }

    void unregisterHotKey(const HotKeyReference& hotKey) override {
        std::lock_guard lock(mutex_);
        if (xcb_connection_t* connection = connection_locked()) {
            xcb_ungrab_key(connection, hotKey.keycode, hotKey.rootWindow, hotKey.modifiers);
            // Round trip, so that the key is free for others once this returns.
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }

    // Presses of grabbed keys arrive as key events on the grabbing connection itself: X has no handler
    // object to remove, so once the keys are released nothing more arrives.
    void removeEventHandler(const HotKeyEventHandler&) override {}

private:
    xcb_connection_t* connection_locked() {
        if (connection_ == nullptr) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection_) != 0) {
                xcb_disconnect(connection_);
                connection_ = nullptr;
                return nullptr;
            }
        }
        return connection_;
    }

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
};

} // namespace

HotKeyService& systemHotKeyService() {
    static X11HotKeyService service;
    return service;
}

} // namespace norvale
