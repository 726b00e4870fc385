// The realtime window's developer log: one shared writer that truncates the log at start, writes
// entries in call order on a background queue and keeps one earlier generation when the file grows
// past 6 MiB; and the formatting of the recognition dumps.
//
// Callers test enabled() before they compose a message, so a disabled log costs one read per call
// site. Every file error is swallowed: logging never slows a caller down or fails it.
#pragma once

#include "realtime/services/RealtimeRecords.h"
#include "realtime/services/SerialQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

class DebugLogger {
public:
    struct Settings {
        std::filesystem::path folder;    // holds debug.log and debug.previous.log
        bool enabled = false;            // NORVALE_DEBUG is exactly "1"
        bool keepEarlierContent = false; // NORVALE_DEBUG_APPEND is exactly "1": no truncation at start
    };

    // A file larger than this is moved to debug.previous.log before the next entry.
    static constexpr std::uint64_t maxBytes = 6 * 1024 * 1024;

    // The settings the environment gives: the logs folder (UserFolders.h).
    static Settings settingsFromEnvironment();

    // The one instance of the process, made from the environment on first use (thread-safe).
    static DebugLogger& shared();

    // When enabled: creates the folder, empties debug.log unless told to keep its content, and logs
    // the launch line. When disabled nothing on disk is touched, now or later.
    explicit DebugLogger(Settings settings);
    // Writes the entries still queued.
    ~DebugLogger() = default;

    bool enabled() const { return enabled_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path previousFileURL() const;

    // Queues one entry and returns at once; nothing when disabled. Test enabled() before composing the
    // message, so a disabled log costs nothing more.
    void log(std::string message);

    // Nothing unless enabled(). Otherwise one entry: the message, then each line on a row of its own
    // indented by two spaces; with no lines, the message alone.
    void logLines(std::string_view message, const std::vector<std::string>& lines);

    // Blocks until the entries queued so far are written, at most `timeout`; true when they are.
    bool waitUntilWritten(std::chrono::milliseconds timeout);

private:
    void append(const std::string& message);
    void rotateIfNeeded();

    std::filesystem::path fileURL_;
    bool enabled_;
    SerialQueue queue_{"com.norvale.debug-log"};
};

// "x=%.3f y=%.3f w=%.3f h=%.3f" of the rectangle's minimum x and y, width and height.
std::string debugRectDescription(const Rect& rect);

// White-space runs collapsed to one space and the ends trimmed; longer than `limit` user-perceived
// characters, the first `limit` of them followed by "...".
std::string debugTextPreview(std::string_view text, std::size_t limit);

// "rgba=%.3f,%.3f,%.3f,%.3f lum=%.3f" with the Rec. 709 luminance of the components.
std::string debugColorDescription(double red, double green, double blue, double alpha);

// "#<index + 1> conf=0.87 rect=... text="<preview of at most 120>"".
std::string debugLineDescription(std::size_t index, const OCRText& line);

// "#<index + 1> kind=... lines=... conf=... rect=... bg=... fg=... pageLight=... text="<preview of at
// most 180>"".
std::string debugParagraphDescription(std::size_t index, const OCRParagraph& paragraph);

// The descriptions of the first `limit` items, then "... +N more" when N were left out.
std::vector<std::string> debugLineList(const std::vector<OCRText>& lines, std::size_t limit);
std::vector<std::string> debugParagraphList(const std::vector<OCRParagraph>& paragraphs, std::size_t limit);

} // namespace norvale
