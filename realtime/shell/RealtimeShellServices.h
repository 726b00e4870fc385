// What the realtime window's application delegate needs of the services it owns: screen capture under
// the panel, one recognition pipeline (with its translation service) per model tier, the
// accessibility nudges and the screen-recording preflight. The program fills these with the real
// services; tests fill them with stand-ins.
//
// Every completion callback is called on the GUI thread, later than the call that was given it (never
// from inside it), and at most once.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/RealtimeRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvale {

// Screen capture of the area under the panel.
class OverlayCapture {
public:
    struct Callbacks {
        std::function<std::optional<Rect>()> frameProvider;         // the capture rectangle now
        std::function<void(SharedPixelBuffer, Rect)> frameConsumer; // each frame and the rectangle it shows
        std::function<void(bool active)> fallbackStateHandler;      // the display-image fallback runs
    };

    virtual ~OverlayCapture() = default;

    // True while the slower display-image fallback delivers the frames.
    virtual bool isFallbackCaptureActive() const = 0;
    // Starts capturing; `done` gets nullopt on success or the error's description.
    virtual void start(std::function<void(std::optional<std::string> error)> done) = 0;
    // Stops capturing; `done` when stopped.
    virtual void stop(std::function<void()> done) = 0;
    virtual void setInteractionSuspended(bool suspended) = 0;
    // Follows the panel's current frame; with `force` also when it seems unchanged.
    virtual void refreshConfiguration(bool force, std::function<void()> done) = 0;
};

// One model tier's recognition pipeline, owning its translation service.
class OverlayPipeline {
public:
    virtual ~OverlayPipeline() = default;

    // Stops at once; later frames and results are dropped. Safe to call more than once.
    virtual void shutdown() = 0;
    // Shuts down, then calls `done` once the pipeline's queues have drained.
    virtual void shutdownAndWait(std::function<void()> done) = 0;
    virtual void setInteractionPaused(bool paused) = 0;
    virtual void requestImmediateRecognition() = 0;
    // One captured frame: the viewport update is queued before the screen cache and the pipeline
    // can take the frame.
    virtual void deliverFrame(SharedPixelBuffer buffer, const Rect& captureRect,
                              const std::optional<Rect>& viewport) = 0;
};

// Nudges from the accessibility events of the frontmost application.
class AccessibilityEvents {
public:
    virtual ~AccessibilityEvents() = default;
    std::function<void()> onEvent;
    virtual void start() = 0;
    virtual void stop() = 0; // safe to call more than once
};

struct RealtimeShellServices {
    // Makes the capture service; nothing is captured before start().
    std::function<std::unique_ptr<OverlayCapture>(OverlayModel&, OverlayCapture::Callbacks)> makeCapture;

    // Creates a translation service for `tier`, waits until it is set to that tier and then, unless
    // `isCancelled()` answers true by then, builds a pipeline over the model that owns it; `done` gets
    // the pipeline, or nullptr when cancelled.
    std::function<void(OverlayModel&, TranslationModelTier tier, std::function<bool()> isCancelled,
                       std::function<void(std::unique_ptr<OverlayPipeline>)> done)>
        makePipeline;

    // The accessibility monitor; none leaves the pipeline without nudges.
    std::unique_ptr<AccessibilityEvents> accessibilityEvents;

    // Whether screen capture is already allowed, asked without prompting.
    std::function<bool()> screenRecordingPreflight = [] { return true; };
};

} // namespace norvale
