// The developer debug log both programs append to: its switch, its location and the locked append.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvale {

// True only when NORVALE_DEBUG is exactly "1". Read afresh on every call.
bool isDebugLoggingEnabled();

// The logs folder (UserFolders.h), and the debug.log inside it.
std::filesystem::path debugLogDirectory();
std::filesystem::path debugLogFilePath();

enum class TimestampPrecision { seconds, milliseconds };

// ISO 8601 internet date-time in UTC: "2026-12-14T06:00:00Z", or "...06:00:00.123Z" with milliseconds.
std::string iso8601Timestamp(std::chrono::system_clock::time_point time, TimestampPrecision precision);

enum class MissingLogFolder { create, dropEntry };

// Appends `bytes` at the current end of `file` under the process-wide debug-log lock, creating the
// file when missing and the folder too unless told to drop the entry instead. Every failure is
// swallowed: logging never changes a result.
void appendToDebugLog(const std::filesystem::path& file, std::string_view bytes,
                      MissingLogFolder missingFolder = MissingLogFolder::create);

} // namespace norvale
