// dlopen-based loading of the command-group modules.
#include "CommandGroup.h"

#include "common/ExecutablePath.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <vector>

namespace norvale {

const char* commandGroupModuleName(CommandGroup group) {
    switch (group) {
    case CommandGroup::text:
        return "libNorvaleTextCommands.so";
    case CommandGroup::desktop:
        return "libNorvaleDesktopCommands.so";
    case CommandGroup::image:
        return "libNorvaleImageCommands.so";
    }
    // Reached only for a value that is none of the enumerators. With no default label in the
    // switch, compilers can warn when a new group lacks its case.
    return "";
}

namespace {

std::filesystem::path executableDirectory() {
    std::optional<std::filesystem::path> executable = executablePath();
    return executable ? executable->parent_path() : std::filesystem::path();
}

} // namespace

void runInCommandGroup(CommandGroup group, const std::string& command, const BackendRequest& request) {
    std::string moduleName = commandGroupModuleName(group);
    std::filesystem::path directory = executableDirectory();
    // For an executable in /opt/app/bin these are the module in /opt/app/bin, then the one in
    // /opt/app/lib/norvale; the first that loads and exports the entry point wins.
    std::vector<std::filesystem::path> candidates{directory / moduleName, directory / "../lib/norvale" / moduleName};

    // Overwritten by each failed load, so the exception names the last failure.
    std::string lastError = "not found";
    for (const auto& candidate : candidates) {
        // Taking the error code keeps exists from throwing, so a folder that cannot be examined
        // counts as one without the module.
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            continue;
        // RTLD_NODELETE: the module's static objects must outlive main's return.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) {
            // dlerror also clears the message, so it is called once and the result kept.
            const char* message = dlerror();
            lastError = message ? message : "dlopen failed";
            continue;
        }
        auto entry = reinterpret_cast<CommandGroupEntry>(dlsym(handle, commandGroupEntrySymbol));
        if (entry == nullptr) {
            lastError = std::string("missing entry point ") + commandGroupEntrySymbol;
            continue;
        }
        // Outside any catch, so a command's own error goes straight to the caller and the second
        // candidate is never run after it.
        entry(command, request);
        return;
    }
    throw CommandGroupUnavailable("The command module " + moduleName + " needed by " + command +
                                  " could not be loaded: " + lastError);
}

} // namespace norvale
