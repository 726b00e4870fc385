// The resource folder of the running program.
#include "common/ResourceDirectory.h"

#include "common/BuildSettings.h"
#include "common/ExecutablePath.h"

namespace norvale {

// Probes the installed layout before the source tree, so /opt/x/bin/tool is served from
// /opt/x/share/norvale even when a build folder also exists.
std::optional<std::filesystem::path> resourceDirectory() {
    std::error_code error;
    if (std::optional<std::filesystem::path> executable = executablePath()) {
        std::filesystem::path installed = executable->parent_path().parent_path() / "share" / "norvale";
        // With the error_code overload a failed check counts as no folder instead of throwing.
        if (std::filesystem::is_directory(installed, error))
            return installed;
    }
    const std::filesystem::path source = build::sourceResourceDirectory;
    if (!source.empty() && std::filesystem::is_directory(source, error))
        return source;
    return std::nullopt;
}

} // namespace norvale
