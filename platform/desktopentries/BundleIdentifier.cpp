// The mapping from a running application's window to its desktop entry.
#include "platform/desktopentries/BundleIdentifier.h"

#include "common/text/TextUtilities.h"
#include "platform/desktopentries/DesktopEntry.h"

#include <filesystem>
#include <system_error>

namespace norvale {
namespace {

namespace fs = std::filesystem;

bool runsExecutable(const std::optional<std::string>& program, const fs::path& executable) {
    if (!program || program->empty())
        return false;
    fs::path candidate(*program);
    if (candidate.is_absolute()) {
        std::error_code error;
        fs::path resolved = fs::canonical(candidate, error);
        return !error && resolved == executable;
    }
    return candidate.filename() == executable.filename();
}

// Whether an entry's Exec line is its program alone, apart from field codes such as %U: the entry
// that opens the application itself, not one of its helpers ("mousepad --preferences").
bool runsTheBareProgram(const DesktopEntry& entry) {
    std::vector<std::string> command = execCommand(entry);
    for (std::size_t index = 1; index < command.size(); ++index) {
        const std::string& word = command[index];
        if (word.size() != 2 || word[0] != '%')
            return false;
    }
    return !command.empty();
}

// Of the entries that match a window equally well, the one that stands for the application: one that
// runs the bare program, then the shortest id, then the first in precedence order. nullptr for none.
const DesktopEntry* bestOf(const std::vector<const DesktopEntry*>& matches) {
    const DesktopEntry* best = nullptr;
    for (const DesktopEntry* entry : matches) {
        if (!best) {
            best = entry;
            continue;
        }
        bool bare = runsTheBareProgram(*entry), bestBare = runsTheBareProgram(*best);
        if (bare != bestBare) {
            if (bare)
                best = entry;
            continue;
        }
        if (bundleIdentifier(*entry).size() < bundleIdentifier(*best).size())
            best = entry;
    }
    return best;
}

} // namespace

std::string bundleIdentifier(const DesktopEntry& entry) {
    std::string_view id = entry.id;
    if (id.ends_with(".desktop"))
        id.remove_suffix(8);
    return trimWhitespace(id);
}

std::optional<std::string> bundleIdentifierForWindow(const WindowIdentity& identity) {
    std::vector<DesktopEntry> entries = applicationEntries();
    const std::string& instance = identity.wmClassInstance;
    const std::string& className = identity.wmClassName;
    // Each rule in turn gathers the entries it matches; the first rule that matches any decides.
    std::vector<const DesktopEntry*> matches;
    auto decided = [&]() -> std::optional<std::string> {
        if (const DesktopEntry* best = bestOf(matches))
            return bundleIdentifier(*best);
        return std::nullopt;
    };

    for (const DesktopEntry& entry : entries)
        if (entry.startupWMClass && !entry.startupWMClass->empty() &&
            (*entry.startupWMClass == instance || *entry.startupWMClass == className))
            matches.push_back(&entry);
    if (auto identifier = decided())
        return identifier;

    std::string lowerInstance = lowercased(instance), lowerClass = lowercased(className);
    for (const DesktopEntry& entry : entries) {
        std::string id = lowercased(bundleIdentifier(entry));
        if (!id.empty() && (id == lowerInstance || id == lowerClass))
            matches.push_back(&entry);
    }
    if (auto identifier = decided())
        return identifier;

    if (!identity.executablePath.empty()) {
        std::error_code error;
        fs::path executable = fs::canonical(identity.executablePath, error);
        if (error)
            executable = identity.executablePath;
        for (const DesktopEntry& entry : entries)
            if (runsExecutable(entry.tryExec, executable) || runsExecutable(execProgram(entry), executable))
                matches.push_back(&entry);
    }
    return decided();
}

} // namespace norvale
