// One XDG desktop entry (a ".desktop" file) and the folders where applications install them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// The keys of a desktop entry's "[Desktop Entry]" group that this program uses. Values are
// unescaped; a localised key holds the best match for the user's message locale.
struct DesktopEntry {
    std::string id;                  // desktop-file id, e.g. "org.example.Editor.desktop"
    std::filesystem::path path;      // the file it was read from
    std::string type;                // "Type"
    std::optional<std::string> name; // "Name", localised
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    std::optional<std::string> icon;
    std::optional<std::string> startupWMClass;
    bool hidden = false;    // "Hidden=true": the entry counts as deleted
    bool noDisplay = false; // "NoDisplay=true": not shown in application lists

    bool isApplication() const { return type == "Application"; }
};

// Parses the text of a desktop file. Gives nothing when it has no "[Desktop Entry]" group.
// `localeName` is a POSIX locale such as "de_DE.UTF-8@euro" ("" or "C": no localisation).
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view localeName);

// Reads and parses one file; nothing when it cannot be read or parsed. Never throws.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file, std::string id);

// The user's message locale: LC_ALL, LC_MESSAGES or LANG, the first one set and not empty.
std::string messageLocaleName();

// The XDG data folders in precedence order: $XDG_DATA_HOME (default ~/.local/share), then each
// folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Read afresh on every call.
std::vector<std::filesystem::path> dataDirectories();

// A desktop file found under one of the "applications" folders.
struct DesktopFileLocation {
    std::string id;
    std::filesystem::path path;
};

// Every "*.desktop" file under the "applications" folder of each data folder, in precedence
// order, each folder's names sorted; hidden files and folders are skipped and subfolders are
// searched (their names join the id with "-"). Duplicated ids all appear, the first one is the
// one that counts under the XDG rules. Unreadable folders contribute nothing.
std::vector<DesktopFileLocation> desktopFileLocations();

// The first entry for each id (in precedence order) that is an application and not hidden.
std::vector<DesktopEntry> applicationEntries();

// The words of an entry's Exec line from its program on (an "env VAR=value" prefix dropped),
// unquoted; empty without Exec. Field codes such as %U are kept as words.
std::vector<std::string> execCommand(const DesktopEntry& entry);

// The program an entry runs: the first word of Exec (after an "env VAR=value" prefix), unquoted.
// TryExec is not consulted.
std::optional<std::string> execProgram(const DesktopEntry& entry);

} // namespace norvale
