// Writing, truncation and rotation of the realtime window's debug log, and its dump formats.
#include "realtime/services/DebugLogger.h"

#include "common/DebugLogFile.h"
#include "common/ExecutablePath.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace norvale {

namespace {

// Only the exact text "1" gives true; an unset variable, an empty one, "true" and "01" all give
// false.
bool environmentValueIsExactlyOne(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Replaces the file by an empty one in a single rename, so a reader never sees half a file.
void replaceWithEmptyFile(const std::filesystem::path& file) {
    // The temporary lies in the log's own folder, so the rename stays within one file system,
    // which a rename needs to replace the file in one step. The process id keeps two programs
    // starting together from sharing a temporary.
    std::filesystem::path temporary = file;
    temporary += ".empty-" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename. If the temporary cannot be created,
        // the log keeps its old content.
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream)
            return;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    // After a failed rename the old log is still in place, so just the leftover temporary is
    // removed.
    if (error)
        std::filesystem::remove(temporary, error);
}

// Fixed notation with three decimals, independent of the process locale.
std::string fixed(double value, int decimals = 3) {
    // When the digits do not fit in 64 characters, as for 1e80, to_chars reports an error and the
    // text is "nan".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("nan");
}

template <class Item, class Describe>
std::vector<std::string> describedList(const std::vector<Item>& items, std::size_t limit, Describe describe) {
    std::vector<std::string> descriptions;
    std::size_t shown = std::min(limit, items.size());
    for (std::size_t index = 0; index < shown; ++index)
        descriptions.push_back(describe(index, items[index]));
    // The count line comes on top of the limit: five items with a limit of 3 give three
    // descriptions and "... +2 more", four strings in all.
    if (items.size() > shown)
        descriptions.push_back("... +" + std::to_string(items.size() - shown) + " more");
    return descriptions;
}

} // namespace

DebugLogger::Settings DebugLogger::settingsFromEnvironment() {
    return {debugLogDirectory(), environmentValueIsExactlyOne("NORVALE_DEBUG"),
            environmentValueIsExactlyOne("NORVALE_DEBUG_APPEND")};
}

DebugLogger& DebugLogger::shared() {
    // A function-local static is built once even when several threads arrive together. The
    // environment is read at that moment, so changing the variables later has no effect.
    static DebugLogger logger(settingsFromEnvironment());
    return logger;
}

DebugLogger::DebugLogger(Settings settings) : fileURL_(settings.folder / "debug.log"), enabled_(settings.enabled) {
    if (!enabled_)
        return;
    std::error_code error;
    std::filesystem::create_directories(settings.folder, error);
    // Emptying happens here, before the first entry is queued; done later, it could wipe entries
    // already written by the queue.
    if (!settings.keepEarlierContent)
        replaceWithEmptyFile(fileURL_);
    std::optional<std::filesystem::path> executable = executablePath();
    log("[app] launch pid=" + std::to_string(::getpid()) + " app=" + (executable ? executable->string() : "") +
        " log=" + fileURL_.string());
}

std::filesystem::path DebugLogger::previousFileURL() const {
    return fileURL_.parent_path() / "debug.previous.log";
}

void DebugLogger::log(std::string message) {
    if (!enabled_)
        return; // a caller that skipped the test still writes nothing
    // The task holds a bare `this`, so the members it uses must outlive it. `queue_` is declared
    // last and therefore destroyed first, while `fileURL_` still exists; keep that order.
    queue_.post([this, message = std::move(message)] { append(message); });
}

void DebugLogger::logLines(std::string_view message, const std::vector<std::string>& lines) {
    if (!enabled_)
        return;
    std::string entry(message);
    // "Found" with the lines "a" and "b" becomes "Found\n  a\n  b". There is no final line break
    // because append() adds it. Queuing the whole text as one entry keeps other threads' entries
    // from landing between the rows.
    if (!lines.empty()) {
        entry += '\n';
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (index > 0)
                entry += '\n';
            entry += "  " + lines[index];
        }
    }
    log(std::move(entry));
}

bool DebugLogger::waitUntilWritten(std::chrono::milliseconds timeout) {
    return queue_.waitUntilDone(timeout);
}

void DebugLogger::append(const std::string& message) {
    // Rotation comes first, so the new entry opens the fresh file. Its own length is not counted,
    // so a file can end up over the limit by one entry.
    rotateIfNeeded();
    // The time is taken when the entry is written, not when log() was called, so entries that
    // waited in the queue carry a later time.
    std::string line =
        iso8601Timestamp(std::chrono::system_clock::now(), TimestampPrecision::milliseconds) + " " + message + "\n";
    // The folder is made only at start: while it is gone, entries are dropped.
    appendToDebugLog(fileURL_, line, MissingLogFolder::dropEntry);
}

void DebugLogger::rotateIfNeeded() {
    std::error_code error;
    // A missing file reports an error and needs no rotation. Exactly 6291456 bytes still stays;
    // one byte more rotates.
    std::uintmax_t size = std::filesystem::file_size(fileURL_, error);
    if (error || size <= maxBytes)
        return;
    std::filesystem::path previous = previousFileURL();
    std::filesystem::remove(previous, error);
    std::filesystem::rename(fileURL_, previous, error);
    // Append mode matters when the rename failed: the full log is then still here and must not be
    // truncated. The next entry tries the rotation again.
    std::ofstream created(fileURL_, std::ios::binary | std::ios::app);
}

std::string debugRectDescription(const Rect& rect) {
    Rect standard = rect.standardized();
    return "x=" + fixed(standard.x) + " y=" + fixed(standard.y) + " w=" + fixed(standard.width) +
           " h=" + fixed(standard.height);
}

std::string debugTextPreview(std::string_view text, std::size_t limit) {
    static const Regex whitespaceRun(R"(\s+)");
    // Collapsing comes before counting, so line breaks and indentation do not use up the limit. A
    // text of exactly `limit` characters stays whole; the three dots are added on top of the
    // limit.
    std::string collapsed = trimWhitespace(whitespaceRun.replaceAll(text, " "));
    if (graphemeCount(collapsed) <= limit)
        return collapsed;
    return graphemePrefix(collapsed, limit) + "...";
}

std::string debugColorDescription(double red, double green, double blue, double alpha) {
    // The weights add up to 1, so white gives 1.000 and pure green 0.715. Alpha takes no part.
    double luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    return "rgba=" + fixed(red) + "," + fixed(green) + "," + fixed(blue) + "," + fixed(alpha) +
           " lum=" + fixed(luminance);
}

std::string debugLineDescription(std::size_t index, const OCRText& line) {
    return "#" + std::to_string(index + 1) + " conf=" + fixed(line.confidence, 2) +
           " rect=" + debugRectDescription(line.boundingBox) + " text=\"" + debugTextPreview(line.text, 120) + "\"";
}

std::string debugParagraphDescription(std::size_t index, const OCRParagraph& paragraph) {
    const PatchColor& bg = paragraph.backgroundColor;
    const PatchColor& fg = paragraph.foregroundColor;
    return "#" + std::to_string(index + 1) + " kind=" + std::string(rawValue(paragraph.kind)) +
           " lines=" + std::to_string(paragraph.lineCount) + " conf=" + fixed(paragraph.confidence, 2) +
           " rect=" + debugRectDescription(paragraph.boundingBox) +
           " bg=" + debugColorDescription(bg.red, bg.green, bg.blue, bg.alpha) +
           " fg=" + debugColorDescription(fg.red, fg.green, fg.blue, fg.alpha) +
           " pageLight=" + (paragraph.isLightBackgroundPage ? "true" : "false") + " text=\"" +
           debugTextPreview(paragraph.text, 180) + "\"";
}

std::vector<std::string> debugLineList(const std::vector<OCRText>& lines, std::size_t limit) {
    return describedList(lines, limit, debugLineDescription);
}

std::vector<std::string> debugParagraphList(const std::vector<OCRParagraph>& paragraphs, std::size_t limit) {
    return describedList(paragraphs, limit, debugParagraphDescription);
}

} // namespace norvale
