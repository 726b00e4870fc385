// The desktop command group: selected text, its replacement, permission, frontmost and activation.
#include "backend/commands/GroupDispatch.h"
#include "backend/commands/desktop/DesktopCommands.h"

namespace norvale {
namespace {

constexpr GroupCommand desktopCommands[] = {
    {"selected_text", runSelectedText},
    {"permission_status", runPermissionStatus},
    {"frontmost_application", runFrontmostApplication},
    {"activate_application", runActivateApplication},
    {"replace_selected_text", runReplaceSelectedText},
};

} // namespace
} // namespace norvale

NORVALE_COMMAND_GROUP_EXPORT void norvaleRunGroupCommand(const std::string& command,
                                                         const norvale::BackendRequest& request) {
    norvale::dispatchGroupCommand(norvale::desktopCommands, command, request);
}
