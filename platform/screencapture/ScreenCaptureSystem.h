// What the screen capture of the realtime window needs from the windowing system: the displays and
// windows that can be captured, a stream of whole-display frames that leaves chosen windows out, and a
// still image of one display. The X11 implementation reads the screen over XCB (MIT-SHM, Composite).
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvale {

// A failure of the windowing system; what() is its plain description.
class ScreenCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One display. Display coordinates are points with the origin at the top-left corner of the primary
// display and y growing downwards.
struct CaptureDisplay {
    std::uint32_t displayID = 0;
    Rect frame;              // display coordinates
    double backingScale = 1; // pixels per point

    bool operator==(const CaptureDisplay&) const = default;
};

// One top-level window and the process that owns it, when the window says so.
struct CaptureWindow {
    std::uint32_t windowID = 0;
    std::optional<std::int32_t> owningProcessID;

    bool operator==(const CaptureWindow&) const = default;
};

// A process that owns at least one top-level window.
struct CaptureApplication {
    std::int32_t processID = 0;

    bool operator==(const CaptureApplication&) const = default;
};

struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
    std::vector<CaptureApplication> applications;
};

// What a stream shows: one whole display without the windows of one application (those it has now and
// those it opens later) and without the listed windows.
struct ContentFilter {
    CaptureDisplay display;
    std::optional<std::int32_t> excludedApplication;
    std::vector<std::uint32_t> excludedWindows;
};

enum class CapturePixelFormat {
    bgra8,   // 32-bit BGRA, blue first
    unknown, // anything else (a display of another depth)
};

struct StreamConfiguration {
    Rect sourceRect; // in the display's own points, origin at its top-left corner
    int width = 0;   // output size in pixels
    int height = 0;
    std::chrono::nanoseconds minimumFrameInterval{std::chrono::seconds(1)};
    int queueDepth = 2;
    CapturePixelFormat pixelFormat = CapturePixelFormat::bgra8;
    bool showsCursor = false;
    bool capturesAudio = false;
    bool scalesToFit = true;
    std::array<double, 4> backgroundColor{1, 1, 1, 1}; // red, green, blue, alpha; where no window is
};

// One frame as the stream holds it: the pixels belong to the stream and stay valid only during the
// sample handler's call. Screen pixels have an opaque alpha byte.
struct CaptureSample {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    CapturePixelFormat format = CapturePixelFormat::bgra8;
};

// A running capture of one display. Frames reach the sample handler on the stream's own thread, one
// at a time, at most once per minimum frame interval, and only when the display may have changed since
// the previous frame: a still screen gives its first frame and then none until something is drawn.
class CaptureStream {
public:
    // Stops the capture if it still runs; no handler call follows.
    virtual ~CaptureStream() = default;

    // Begins delivering frames; blocks until the first capture was set up. Throws ScreenCaptureError.
    virtual void startCapture() = 0;

    // Ends the capture; when it returns no handler call is running or will follow. Throws
    // ScreenCaptureError (the stream is stopped all the same).
    virtual void stopCapture() = 0;
};

using CaptureSampleHandler = std::function<void(const CaptureSample&)>;

// Every call may be made from any thread.
class ScreenCaptureSystem {
public:
    virtual ~ScreenCaptureSystem() = default;

    // The displays, top-level windows and applications now; empty lists when the windowing system
    // cannot be reached. Blocks for a few round trips. Throws ScreenCaptureError when a query fails.
    virtual ShareableContent shareableContent() = 0;

    // A stream for the filter and configuration that calls `handler` with every frame once started.
    // Throws ScreenCaptureError when the stream cannot be made (the configuration is refused).
    virtual std::unique_ptr<CaptureStream>
    makeStream(const ContentFilter& filter, const StreamConfiguration& configuration, CaptureSampleHandler handler) = 0;

    // The displays as the desktop lays them out, in the system's order (the primary first); empty when
    // the windowing system cannot be reached. Cheap enough to call ten times a second.
    virtual std::vector<CaptureDisplay> screens() = 0;

    // Whether still display images can be taken at all; decided once, on first use, for the life of the
    // process.
    virtual bool hasDisplayImage() = 0;

    // A still image of the whole display at its backing scale, every window included; nothing when it
    // cannot be taken. Blocks for one image transfer.
    virtual std::optional<PixelBuffer> displayImage(std::uint32_t displayID) = 0;
};

// The system of the X11 display named by $DISPLAY. One display: the default X screen. Connections are
// opened on first use; a stream has a connection and a thread of its own.
std::shared_ptr<ScreenCaptureSystem> x11ScreenCaptureSystem();

} // namespace norvale
