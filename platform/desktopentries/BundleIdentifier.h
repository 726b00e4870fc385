// What stands for an application's bundle identifier here: the id of its desktop entry.
#pragma once

#include <optional>
#include <string>

namespace norvale {

struct DesktopEntry;

// The identity a running application shows through its window and process.
struct WindowIdentity {
    std::string wmClassInstance; // first string of WM_CLASS
    std::string wmClassName;     // second string of WM_CLASS
    std::string executablePath;  // target of /proc/<pid>/exe, "" when unknown
};

// The bundle identifier of an entry: its desktop-file id without ".desktop"
// ("org.example.Editor.desktop" gives "org.example.Editor").
std::string bundleIdentifier(const DesktopEntry& entry);

// The bundle identifier of the application behind a window, or nothing when no installed
// entry matches. Tried in this order: entries whose StartupWMClass equals either WM_CLASS string;
// entries whose bundle identifier equals either string ignoring case; entries whose program (Exec
// or TryExec) is the executable. Of several entries that one rule matches, the one whose Exec is
// the bare program (with field codes only) wins over helpers such as "--preferences" entries, then
// the shortest id, then precedence order. Reads the desktop files on every call (a few milliseconds).
std::optional<std::string> bundleIdentifierForWindow(const WindowIdentity& identity);

} // namespace norvale
