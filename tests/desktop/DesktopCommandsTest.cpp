// The desktop commands of a session without a display, a session bus or an accessibility bus.
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

// Environments without a desktop: nothing set, and every address pointing nowhere.
std::vector<std::map<std::string, std::optional<std::string>>> desktoplessEnvironments() {
    // A missing address and an address nobody listens on fail at different steps, one before and
    // one during the connection, so both kinds are listed. An empty optional stands for an unset
    // variable.
    return {
        {{"DISPLAY", std::nullopt},
         {"WAYLAND_DISPLAY", std::nullopt},
         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
         {"AT_SPI_BUS_ADDRESS", std::nullopt}},
        {{"DISPLAY", ":31999"},
         {"WAYLAND_DISPLAY", std::nullopt},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvale-session-bus"},
         {"AT_SPI_BUS_ADDRESS", std::nullopt}},
        {{"DISPLAY", std::nullopt},
         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
         {"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/norvale-accessibility-bus"}},
    };
}

// Runs one command in a process of its own and adds the line break that ends the request. The
// timeout of 20 s lies above the 10 s the test allows, so a command that is too slow can still
// finish and be reported with its elapsed time.
ProcessResult runDesktopCommand(const std::string& command, const std::string& request,
                                const std::map<std::string, std::optional<std::string>>& environment) {
    ProcessOptions options;
    options.arguments = {command};
    options.standardInput = request + "\n";
    options.environment = environment;
    options.timeout = std::chrono::milliseconds(20000);
    return testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
}

// Having no desktop is an answer here, not an error: each command must exit with 0 and write
// exactly one JSON line, compared with its field order and spacing.
TEST(DesktopCommandsWithoutDesktop, AnswerTheirEmptyOutcomes) {
    struct Case {
        const char* command;
        const char* request;
        const char* answer;
    };
    // A replacement of only whitespace gives empty_replacement where "new" gives not_trusted, so
    // the text is checked before the access. Activation gives the same answer with and without a
    // process id.
    const Case cases[] = {
        {"permission_status", "{}", R"({"accessibility":false})"},
        {"frontmost_application", "{}", "{}"},
        {"selected_text", "{}", R"({"text":"","debug":{"trusted":false,"reason":"not_trusted"}})"},
        {"activate_application", "{}", R"({"activated":false})"},
        {"activate_application", R"({"originProcessId":1})", R"({"activated":false})"},
        {"replace_selected_text", R"({"originProcessId":1,"replacementText":" \n "})",
         R"({"replaced":false,"reason":"empty_replacement"})"},
        {"replace_selected_text", R"({"originProcessId":1,"replacementText":"new"})",
         R"({"replaced":false,"reason":"not_trusted"})"},
    };
    // Three environments with seven cases each start 21 processes, so one slow command weighs on
    // the whole run.
    for (const auto& environment : desktoplessEnvironments()) {
        for (const Case& c : cases) {
            ProcessResult result = runDesktopCommand(c.command, c.request, environment);
            EXPECT_EQ(result.exitStatus, 0) << c.command << result.standardError;
            EXPECT_EQ(result.standardOutput, std::string(c.answer) + "\n") << c.command << " " << c.request;
            // The bus probe is bounded by one second; a library default would wait 25 s.
            EXPECT_LT(result.elapsed.count(), 10000) << c.command;
        }
    }
}

} // namespace
} // namespace norvale
