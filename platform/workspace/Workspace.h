// The running applications of the X11 session as the window manager sees them (EWMH).
//
// An application is a process that owns at least one managed top-level window; the frontmost one
// owns the active window. Every call answers quickly and gives nothing (or false) when there is no
// display or no EWMH window manager; none of them throws. Calls are serialised internally and share
// one display connection, opened on first use and kept for the life of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvale {

struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier; // see bundleIdentifierForWindow
};

// The application of the active window, with its bundle identifier (reads desktop entries).
std::optional<RunningApplication> frontmostApplication();

// Only the process of the active window: cheap enough to poll.
std::optional<std::int32_t> frontmostProcessIdentifier();

// Whether the process owns a managed top-level window.
bool isApplicationRunning(std::int32_t processIdentifier);

// Asks the window manager to activate the process's topmost window (a _NET_ACTIVE_WINDOW client
// message sent as a pager would, which focus-stealing prevention lets through). Gives whether the
// request was delivered; the window becomes active shortly after, or not at all.
bool activateApplication(std::int32_t processIdentifier);

} // namespace norvale
