// Follows whether a compositing manager runs on the default X screen: the owner of the
// _NET_WM_CM_S<n> selection, told through XFixes selection events on a display connection of its own.
#pragma once

#include <memory>

namespace norvale {

class CompositorWatch {
public:
    // Connects to $DISPLAY and asks to be told of every change of the selection's owner. Without a
    // display or the XFixes extension the watch stays inert: fileDescriptor() is -1 and isRunning()
    // answers what was found at creation.
    CompositorWatch();
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    // Whether a compositing manager owned the selection when last looked at.
    bool isRunning() const;

    // The connection's descriptor, readable when events wait (for a socket notifier); -1 when inert.
    int fileDescriptor() const;

    // Reads every waiting event without blocking; gives true when isRunning() changed.
    bool processEvents();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    bool running_ = false;
};

} // namespace norvale
