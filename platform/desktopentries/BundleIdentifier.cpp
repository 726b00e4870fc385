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

    for (const DesktopEntry& entry : entries)
        if (entry.startupWMClass && !entry.startupWMClass->empty() &&
            (*entry.startupWMClass == instance || *entry.startupWMClass == className))
            return bundleIdentifier(entry);

    std::string lowerInstance = lowercased(instance), lowerClass = lowercased(className);
    for (const DesktopEntry& entry : entries) {
        std::string id = lowercased(bundleIdentifier(entry));
        if (!id.empty() && (id == lowerInstance || id == lowerClass))
            return bundleIdentifier(entry);
    }

    if (!identity.executablePath.empty()) {
        std::error_code error;
        fs::path executable = fs::canonical(identity.executablePath, error);
        if (error)
            executable = identity.executablePath;
        for (const DesktopEntry& entry : entries)
            if (runsExecutable(entry.tryExec, executable) || runsExecutable(execProgram(entry), executable))
                return bundleIdentifier(entry);
    }
    return std::nullopt;
}

} // namespace norvale
