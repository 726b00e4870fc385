// XDG base-directory lookup for the per-user folders.
#include "common/UserFolders.h"

#include "common/HomeDirectory.h"

#include <cstdlib>

namespace norvale {

// Resolves each per-user folder from an environment variable or a home-relative default, then
// appends a fixed folder name. Nothing is created here, so a caller that writes must make the
// folder.
std::filesystem::path xdgBaseDirectory(const char* variable, std::string_view homeRelativeDefault) {
    // The leading slash test also turns away an empty value, whose first character is the
    // terminator.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return value;
    return homeRelativePath(homeRelativeDefault);
}

std::filesystem::path applicationSupportDirectory() {
    return xdgBaseDirectory("XDG_DATA_HOME", ".local/share") / "Norvale";
}

std::filesystem::path logsDirectory() {
    return xdgBaseDirectory("XDG_STATE_HOME", ".local/state") / "Norvale-dev";
}

std::filesystem::path settingsDirectory() {
    return xdgBaseDirectory("XDG_CONFIG_HOME", ".config") / "Norvale";
}

} // namespace norvale
