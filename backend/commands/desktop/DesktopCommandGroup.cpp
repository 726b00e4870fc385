// The desktop command group: selected text, its replacement, permission, frontmost and activation.
#include "backend/commands/GroupDispatch.h"

namespace norvale {
namespace {

constexpr GroupCommand desktopCommands[] = {
    {"selected_text", nullptr},
    {"permission_status", nullptr},
    {"frontmost_application", nullptr},
    {"activate_application", nullptr},
    {"replace_selected_text", nullptr},
};

} // namespace
} // namespace norvale

NORVALE_COMMAND_GROUP_EXPORT void norvaleRunGroupCommand(const std::string& command,
                                                         const norvale::BackendRequest& request) {
    norvale::dispatchGroupCommand(norvale::desktopCommands, command, request);
}
