// A capture stream of the X11 screen: its own connection and thread, the root read through MIT-SHM,
// and, while windows are to be left out, the picture composed from the other top-level windows'
// Composite pixmaps. Frames are taken only after the server reported a change (X Damage, window
// structure), so a still screen is read once.
#pragma once

#include "platform/screencapture/ScreenCaptureSystem.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace norvale {

class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(ContentFilter filter, StreamConfiguration configuration, CaptureSampleHandler handler);
    ~X11CaptureStream() override;

    // Connects, attaches the shared image segment and redirects the top-level windows into pixmaps of
    // their own (once: the server composes them as before), then starts the capture thread. Throws
    // ScreenCaptureError when there is no usable display or the capture rectangle misses it. A second
    // call does nothing.
    void startCapture() override;
    void stopCapture() override;

private:
    class Capturer;
    void run();

    const ContentFilter filter_;
    const StreamConfiguration configuration_;
    const CaptureSampleHandler handler_;
    std::unique_ptr<Capturer> capturer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int wakeDescriptor_ = -1; // readable once the capture is to stop
    std::thread thread_;
};

} // namespace norvale
