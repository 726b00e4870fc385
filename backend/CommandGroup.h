// The contract between the backend executable and the command-group modules it loads on demand.
//
// The executable stays small: it holds the dispatcher, the records, the writers and the debug log.
// Commands that need heavy libraries (libcurl, ICU, CLD2 and OpenSSL for text; AT-SPI and XCB for the
// desktop; Qt and Tesseract for images) live in one shared module per group, loaded with dlopen
// only when one of the group's commands runs.
#pragma once

#include "backend/BackendRequest.h"

#include <stdexcept>
#include <string>

namespace norvale {

enum class CommandGroup { text, desktop, image };

// The symbol every group module exports. It runs `command` (a command of its group) and writes its
// replies; errors propagate to main's error exit.
using CommandGroupEntry = void (*)(const std::string& command, const BackendRequest& request);
inline constexpr const char* commandGroupEntrySymbol = "norvaleRunGroupCommand";

// The module file of a group, e.g. "libNorvaleTextCommands.so".
const char* commandGroupModuleName(CommandGroup group);

// Loads the group's module (from the executable's folder, else ../lib/norvale beside it) and runs
// the command in it. A missing or broken module throws CommandGroupUnavailable naming the module.
void runInCommandGroup(CommandGroup group, const std::string& command, const BackendRequest& request);

class CommandGroupUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a group for a command whose handler this build does not have yet.
class CommandNotBuilt : public std::runtime_error {
public:
    explicit CommandNotBuilt(const std::string& command)
        : std::runtime_error("The backend command " + command + " is not available in this build yet.") {}
};

} // namespace norvale

#define NORVALE_COMMAND_GROUP_EXPORT extern "C" __attribute__((visibility("default")))
