// Follows the frontmost application's accessibility notifications as the realtime window does and
// prints "event <observed pid>" for each debounced event, "inactive" when there is no accessibility.
// Runs until its standard input closes.
#include "realtime/services/AccessibilityEventMonitor.h"

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <unistd.h>

int main() {
    using namespace norvale;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    AccessibilityEventPlatform& platform = systemAccessibilityEventPlatform();
    if (!platform.isTrusted())
        std::printf("inactive\n");
    std::fflush(stdout);
    AccessibilityEventMonitor monitor(platform, realtimeAccessibilityNotifications());
    monitor.onEvent = [&] {
        std::printf("event %d\n", monitor.observedPID());
        std::fflush(stdout);
    };
    monitor.start();
    g_unix_fd_add(
        STDIN_FILENO, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            char buffer[64];
            if (read(fd, buffer, sizeof buffer) > 0)
                return G_SOURCE_CONTINUE;
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    monitor.stop();
    g_main_loop_unref(loop);
    return 0;
}
