// Shared append-under-lock writing of the developer debug log.
#include "DebugLogFile.h"

#include "UserFolders.h"
#include "StandardOutput.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace norvale {

namespace {
// Constant-initialised, so it exists before main runs and for the whole process.
std::mutex debugLogMutex;

} // namespace

bool isDebugLoggingEnabled() {
    const char* value = std::getenv("NORVALE_DEBUG");
    // The null test comes first because strcmp needs a real string. Values such as "true" or "1 "
    // leave logging off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::filesystem::path debugLogDirectory() { return logsDirectory(); }

std::filesystem::path debugLogFilePath() { return debugLogDirectory() / "debug.log"; }

std::string iso8601Timestamp(std::chrono::system_clock::time_point time, TimestampPrecision precision) {
    using namespace std::chrono;
    auto sinceEpoch = time.time_since_epoch();
    // floor rounds towards the past even before 1970, so the remainder is never negative: -0.25 s
    // becomes second -1 plus 750 ms.
    auto wholeSeconds = floor<seconds>(sinceEpoch);
    std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[40];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string stamp(buffer, length);
    if (precision == TimestampPrecision::milliseconds) {
        // Cut, not rounded, to 0-999, so 999.9 ms prints as .999 and never needs a carry into the
        // seconds.
        auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
        stamp += fraction;
    }
    stamp += 'Z';
    return stamp;
}

void appendToDebugLog(const std::filesystem::path& file, std::string_view bytes, MissingLogFolder missingFolder) {
    // Held across the seek and the write, so that two threads cannot find the same end and
    // overwrite each other's entry.
    std::lock_guard lock(debugLogMutex);
    std::error_code error;
    if (missingFolder == MissingLogFolder::create)
        std::filesystem::create_directories(file.parent_path(), error);
    // With dropEntry, error is still clear here and the folder test alone decides.
    if (error || !std::filesystem::is_directory(file.parent_path(), error))
        return;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // When the seek fails nothing is written, but the descriptor is still closed.
    if (::lseek(fd, 0, SEEK_END) >= 0)
        writeAllToDescriptor(fd, bytes);
    ::close(fd);
}

} // namespace norvale
