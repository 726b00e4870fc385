// The backend's whole-second flavour of the shared debug log.
#include "DebugLog.h"

#include "common/DebugLogFile.h"

#include <string>

namespace norvale {

void debugLog(std::string_view message) {
    if (!isDebugLoggingEnabled())
        return;
    try {
        std::string line = iso8601Timestamp(std::chrono::system_clock::now(), TimestampPrecision::seconds);
        line += ' ';
        line += message;
        line += '\n';
        appendToDebugLog(debugLogFilePath(), line);
    } catch (...) {
        // Logging never influences a command.
    }
}

} // namespace norvale
