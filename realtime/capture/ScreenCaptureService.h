// The realtime window's live picture of the screen under the overlay panel: one stream of the whole
// display that holds most of the capture rectangle, without the program's own windows, at most 15 frames
// a second, handed to a frame consumer on the GUI thread; a still-image fallback when no display can be
// had at start.
//
// Threads. The service belongs to the GUI thread (its "main thread"): construct it, call every member
// and destroy it there. It never blocks that thread on the windowing system: queries, stream start and
// stop run on a control queue of its own, still images on a fallback queue, frames arrive on the stream's
// thread, and every result comes back through the `postToMain` function the shell gives (for Qt, e.g.
// `QMetaObject::invokeMethod(qApp, job, Qt::QueuedConnection)`). Every callback below therefore runs on
// the GUI thread. After the service is destroyed, nothing of it runs and no callback or completion is
// called.
//
// Coordinates. Screen coordinates are points with the origin at the bottom-left corner of the primary
// screen and y growing upwards: the frame provider's rectangle, the overlay model's `frame` and the
// rectangle given to the frame consumer use them. X11 places windows from the top-left corner, so the
// shell converts a panel geometry g as (g.x, primaryScreenHeight − g.y − g.height, g.width, g.height).
// A point is one pixel (X11 displays have a backing scale of 1).
//
// Screen-recording permission: X11 has none to ask for; a preflight always succeeds.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "platform/screencapture/ScreenCaptureSystem.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvale {

class DebugLogger;
class OverlayModel;

// The service's own failure: no display to capture. what() is the text in the interface language.
class ScreenCaptureServiceError : public std::runtime_error {
public:
    enum class Kind { noDisplays };

    static constexpr std::string_view noDisplaysKey = "未找到可捕获的屏幕";
    static constexpr std::string_view noDisplaysComment = "No displays available for screen capture";

    ScreenCaptureServiceError(Kind kind, const std::string& localizedDescription)
        : std::runtime_error(localizedDescription), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class ScreenCaptureService {
public:
    // Runs a job on the GUI thread later, in the order posted; callable from any thread.
    using MainThreadPoster = std::function<void(std::function<void()>)>;
    // The capture rectangle now (screen coordinates): the panel frame inset by 10 points. Nothing makes
    // the service use the overlay model's `frame` inset by 10 points instead.
    using FrameProvider = std::function<std::optional<Rect>()>;
    // Receives each delivered frame and the screen rectangle that the buffer shows: with the stream, the
    // whole display (where the panel lies inside it follows from the panel frame); with the fallback,
    // exactly the capture rectangle.
    using FrameConsumer = std::function<void(SharedPixelBuffer buffer, const Rect& screenRect)>;
    // Told each time the fallback starts (true) or ends (false). X11 has no switch that keeps a window
    // out of still images: they show the panel too.
    using FallbackStateHandler = std::function<void(bool active)>;
    // Looks a user-visible text up in the interface language (key = the Chinese text); unset: the key.
    using Localizer = std::function<std::string(std::string_view key, std::string_view comment)>;

    struct Environment {
        MainThreadPoster postToMain;                 // required
        std::shared_ptr<ScreenCaptureSystem> system; // the X11 system when unset
        Localizer localize;
        DebugLogger* logger = nullptr; // DebugLogger::shared() when unset
    };

    // Stores everything; nothing starts. `model` must outlive the service; its `statusText` receives the
    // re-configuration and fallback errors.
    ScreenCaptureService(OverlayModel& model, FrameProvider frameProvider, FrameConsumer frameConsumer,
                         FallbackStateHandler fallbackStateHandler, Environment environment);
    // Ends stream, timers and fallback as stop does; returns once the stream has stopped (control work
    // still queued runs first: at most about a second and a half of display queries).
    ~ScreenCaptureService();
    ScreenCaptureService(const ScreenCaptureService&) = delete;
    ScreenCaptureService& operator=(const ScreenCaptureService&) = delete;

    // Finds the displays (six attempts 250 ms apart while the list is empty), picks the one holding most
    // of the capture rectangle and starts its stream; when no display appears it starts the still-image
    // fallback instead and succeeds. Does nothing while a stream or the fallback runs. `completion` gets
    // nullptr on success (also when stop ran meanwhile) or the failure: a ScreenCaptureServiceError, or a
    // ScreenCaptureError of the windowing system; the shell shows its own status for it.
    void start(std::function<void(std::exception_ptr error)> completion = {});

    // Ends the stream, both timers and the fallback; frames already on their way are dropped. Never
    // fails; `completion` runs once the stream has stopped.
    void stop(std::function<void()> completion = {});

    // True while the user moves or resizes the panel: frames are still taken and the newest kept, but
    // none is delivered, the fallback takes no image and refreshes do nothing. Setting it false delivers
    // the newest frame at once.
    void setInteractionSuspended(bool suspended);

    // Follows the capture rectangle: unchanged (within 0.5 pt) and not forced, nothing; on the same
    // display, the newest frame is delivered again for the new rectangle; on another display, the stream
    // restarts there. The service calls it itself every 0.1 s without force; the shell calls it with
    // force true after an interaction ends and when a model tier starts while capture runs. Failures
    // become the model's status text. `completion` runs when it is done.
    void refreshConfiguration(bool force, std::function<void()> completion = {});

    // Whether the still-image fallback runs.
    bool isFallbackCaptureActive() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace norvale
