// The desktop commands: each reads the desktop through the platform layers and writes one line.
#include "backend/commands/desktop/DesktopCommands.h"

#include "backend/BackendReplies.h"
#include "backend/JSONLineWriter.h"
#include "backend/selection/SelectedTextReader.h"
#include "common/text/TextUtilities.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"

#include <chrono>
#include <map>
#include <thread>

namespace norvale {
namespace {

using Clock = std::chrono::steady_clock;

// After asking an application to activate, how long to wait for it to come to the front.
constexpr std::chrono::milliseconds activationWait{320};
constexpr std::chrono::milliseconds activationPollInterval{16};

void writeFlag(const char* key, bool value) {
    writeJSONLine(std::map<std::string, bool>{{key, value}});
}

bool isFrontmost(std::int32_t processIdentifier) {
    return frontmostProcessIdentifier() == processIdentifier;
}

} // namespace

void runSelectedText(const BackendRequest&) {
    writeJSONLine(SelectedTextReader::readSelection());
}

void runPermissionStatus(const BackendRequest&) {
    writeFlag("accessibility", isAccessibilityTrusted());
}

void runFrontmostApplication(const BackendRequest&) {
    FrontmostApplication reply;
    if (std::optional<RunningApplication> application = frontmostApplication()) {
        reply.bundleIdentifier = application->bundleIdentifier;
        reply.processIdentifier = application->processIdentifier;
    }
    writeJSONLine(reply);
}

void runActivateApplication(const BackendRequest& request) {
    std::optional<std::int32_t> origin = request.originProcessId;
    if (!origin || !isApplicationRunning(*origin)) {
        writeFlag("activated", false);
        return;
    }
    bool requested = activateApplication(*origin);
    if (requested) {
        Clock::time_point deadline = Clock::now() + activationWait;
        while (!isFrontmost(*origin) && Clock::now() < deadline)
            std::this_thread::sleep_for(activationPollInterval);
    }
    writeFlag("activated", requested && isFrontmost(*origin));
}

void runReplaceSelectedText(const BackendRequest& request) {
    std::string replacement = trimWhitespace(request.replacementText.value_or(""));
    writeJSONLine(SelectedTextReader::replaceSelection(replacement, request.originProcessId));
}

} // namespace norvale
