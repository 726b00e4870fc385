// The screen capture service: start, stop, display choice, re-configuration, frame delivery and the
// still-image fallback, all on the GUI thread, with the blocking work on queues of its own.
#include "realtime/capture/ScreenCaptureService.h"

#include "realtime/capture/CaptureFrameGate.h"
#include "realtime/capture/DisplayImageCapture.h"
#include "realtime/capture/RepeatingTimer.h"
#include "realtime/capture/StreamOutput.h"
#include "realtime/pipeline/LatestValueProcessor.h"
#include "realtime/pipeline/RealtimeStatusTexts.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/SerialQueue.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace norvale {
namespace {

using namespace std::chrono_literals;

// With 250 ms between attempts, an empty display list costs 5 pauses, 1.25 seconds, plus the
// queries themselves.
constexpr int contentAttempts = 6;
constexpr auto contentRetryPause = 250ms;
constexpr auto configurationInterval = 100ms;
constexpr auto fallbackInterval = 100ms;
constexpr double captureInset = 10;         // points between the panel's edge and the capture rectangle
constexpr double sameRectTolerance = 0.5;   // points
constexpr double unknownBackingScale = 2.0; // a display no screen describes
// Whole nanoseconds: 1,000,000,000 / 15 is cut to 66,666,666, about 15 frames a second at the
// most.
constexpr std::chrono::nanoseconds minimumFrameInterval = std::chrono::nanoseconds(std::chrono::seconds(1)) / 15;

// The key is also the text shown when no localizer is set.
constexpr std::string_view connectionFailedKey = "屏幕连接失败";
constexpr std::string_view connectionFailedComment = "Realtime window capture failed";

constexpr std::string_view imageUnavailableMessage = "Display image capture is unavailable";
// fallbackCaptureFailed compares its message with this one to pick the status text, so the wording
// is more than a log entry.
constexpr std::string_view noScreensMessage = "No NSScreen displays";
constexpr std::string_view imageFailedMessage = "Display image capture failed";

// What a piece of work on the control queue gave: a value or the exception it threw.
template <class T> struct Outcome {
    // Set whenever the work returned. For the content query T is itself an optional, so there are
    // two levels: the outer one says that nothing was thrown, the inner one whether a display was
    // found.
    std::optional<T> value;
    std::exception_ptr error;
};

// to_chars ignores the locale, so the decimal point in the log stays a point. A number that does
// not fit the 64 characters is written as "nan".
std::string number(double value, int decimals) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

// An exception_ptr can be looked into only by throwing it again. It must not be null, since
// rethrowing null is undefined.
std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// Separates the service's own error from whatever the system threw, again by rethrowing, so the
// pointer must not be null here either.
bool isServiceError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ScreenCaptureServiceError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isSameCaptureRect(const Rect& a, const Rect& b) {
    return std::fabs(a.minX() - b.minX()) < sameRectTolerance && std::fabs(a.minY() - b.minY()) < sameRectTolerance &&
           std::fabs(a.width - b.width) < sameRectTolerance && std::fabs(a.height - b.height) < sameRectTolerance;
}

double overlapArea(const Rect& a, const Rect& b) {
    Rect overlap = a.intersected(b);
    return overlap.isEmpty() ? 0 : overlap.width * overlap.height;
}

// Between screen coordinates (y up from the primary's bottom) and display coordinates (y down from its
// top): x and the size stay, y becomes the origin height minus the maximum y.
Rect flipped(const Rect& rect, double originHeight) {
    // The conversion is its own inverse, so one function serves both directions. With origin
    // height 900, a rectangle at y 100 and 200 high goes to 900 - 300 = 600, and from there back
    // to 900 - 800 = 100.
    Rect r = rect.standardized();
    return {r.x, originHeight - r.maxY(), r.width, r.height};
}

// The display with the largest overlap with `rect` (display coordinates); a single display without
// comparing, the earlier one on a tie, the first when none overlaps.
std::optional<CaptureDisplay> chooseDisplay(const std::vector<CaptureDisplay>& displays, const Rect& rect) {
    if (displays.empty())
        return std::nullopt;
    const CaptureDisplay* chosen = &displays.front();
    double largest = overlapArea(chosen->frame, rect);
    for (std::size_t i = 1; i < displays.size(); ++i) {
        double area = overlapArea(displays[i].frame, rect);
        // Strictly greater, so equal areas keep the earlier display, and with no overlap at all
        // the first one stays.
        if (area > largest) {
            chosen = &displays[i];
            largest = area;
        }
    }
    // Returned as a copy, so the choice outlives the list it came from.
    return *chosen;
}

} // namespace

// Everything the service knows, changed on the GUI thread. A start loads the display list and then
// takes one of two paths: a stream, whose frames pass handleStreamFrame and deliverLatestFrame,
// or, with no display listed, still images taken on a timer. Work on the queues holds this object
// weakly and locks it back on the GUI thread. As stop() or another start may run between two
// steps, each later step first checks captureRequested, the stream's identity or a generation
// before it acts.
struct ScreenCaptureService::State : std::enable_shared_from_this<State> {
    using StreamCompletion = std::function<void(State&, std::exception_ptr)>;

    // A frame together with the gate context it arrived under, so it can be checked again when it
    // is delivered a second time.
    struct StoredFrame {
        SharedPixelBuffer buffer;
        CaptureFrameGate::Context context;
    };

    // Without a system in the environment the X11 one is used, and without a logger the shared
    // one. The localizer, the provider and the two handlers may be empty and are tested before
    // use; postToMain is called without a test and has to be set.
    State(OverlayModel& model, FrameProvider frameProvider, FrameConsumer frameConsumer,
          FallbackStateHandler fallbackStateHandler, Environment environment)
        : model(model), frameProvider(std::move(frameProvider)), frameConsumer(std::move(frameConsumer)),
          fallbackStateHandler(std::move(fallbackStateHandler)), postToMain(std::move(environment.postToMain)),
          system(environment.system ? std::move(environment.system) : x11ScreenCaptureSystem()),
          localize(std::move(environment.localize)),
          logger(environment.logger != nullptr ? *environment.logger : DebugLogger::shared()) {}

    // Held by reference, so the model has to outlive the service.
    OverlayModel& model;
    const FrameProvider frameProvider;
    const FrameConsumer frameConsumer;
    const FallbackStateHandler fallbackStateHandler;
    const MainThreadPoster postToMain;
    // Shared because queued work keeps its own copy. It is called from several threads: screens
    // and streams from the GUI thread, the content list from the control queue, still images from
    // the fallback queue.
    const std::shared_ptr<ScreenCaptureSystem> system;
    const Localizer localize;
    DebugLogger& logger;

    std::shared_ptr<StreamOutput> output;
    // What the caller wants, as opposed to what runs: true from start() until stop(), also while
    // the display list is still loading.
    bool captureRequested = false;
    // Kept after delivery so that it can be handed on again when the rectangle moves or a
    // suspension ends, without waiting for the screen to change.
    std::optional<StoredFrame> latestDisplayFrame;
    CaptureFrameGate frameGate;
    // Covers the whole chain of a display change, from loading the list to the new stream's start.
    // Each way out of that chain has to clear it, or later refreshes would return at once.
    bool configurationRefreshInFlight = false;
    // Where no window and no wallpaper is: an X root without wallpaper shows black.
    const std::array<double, 4> streamBackgroundColor{0, 0, 0, 1};
    // Set before the stream has actually started. Callbacks compare it with the stream they were
    // made for to notice a stop or a replacement.
    std::shared_ptr<CaptureStream> stream;
    std::unique_ptr<RepeatingTimer> fallbackTimer;
    bool fallbackCaptureInFlight = false;
    // Failures since the last good image; it drives the status text and thins out the log.
    int fallbackFailureCount = 0;
    std::uint64_t fallbackGeneration = 0; // a still image of an ended fallback is dropped
    // The display the stream shows, compared in refreshConfiguration with the one under the
    // rectangle; empty while the fallback runs.
    std::optional<CaptureDisplay> activeDisplay;
    double activeScale = unknownBackingScale;
    // The rectangle at the last delivery or fallback image; unforced refreshes compare the present
    // one with it.
    std::optional<Rect> lastCaptureRect;
    // The height flipped() needs to turn screen into display coordinates. It is renewed from each
    // loaded display list before the rectangle is converted.
    double screenCaptureOriginHeight = 0;
    std::unique_ptr<RepeatingTimer> configurationTimer;
    bool isInteractionSuspended = false;
    bool isFallbackCaptureActive = false;

    // Last, so that they end first: their destructors run the work still queued (a stream's stop) and
    // join their threads while every field above still exists.
    SerialQueue fallbackQueue{"com.norvale.capture.fallback"};
    SerialQueue controlQueue{"com.norvale.capture.control"};

    // --- small helpers

    template <class Build> void log(Build build) {
        // The text is built inside the test, so disabled logging costs no string work.
        if (logger.enabled())
            logger.log(build());
    }

    std::string localized(std::string_view key, std::string_view comment) const {
        return localize ? localize(key, comment) : std::string(key);
    }

    // Made without throwing, for callers that pass errors on as values; isServiceError recognises
    // it by its type.
    std::exception_ptr noDisplaysError() const {
        return std::make_exception_ptr(ScreenCaptureServiceError(
            ScreenCaptureServiceError::Kind::noDisplays,
            localized(ScreenCaptureServiceError::noDisplaysKey, ScreenCaptureServiceError::noDisplaysComment)));
    }

    // The caller's completion, to be called on the GUI thread later than the call that gave it (never
    // from inside it), and not at all once the service is gone.
    template <class... Arguments>
    std::function<void(Arguments...)> completionLater(std::function<void(Arguments...)> completion) {
        // A missing completion becomes an empty function, so the code that finishes a request
        // needs no test.
        if (!completion)
            return [](Arguments...) {};
        return [weak = weak_from_this(), post = postToMain, completion](Arguments... arguments) {
            post([weak, completion, arguments...] {
                if (!weak.expired())
                    completion(arguments...);
            });
        };
    }

    Rect captureRect() const {
        // Asked anew at each use, because the panel can move between two steps. Without a
        // provider's answer, the panel's frame loses 10 points on each side: 400 x 300 becomes 380
        // x 280.
        if (frameProvider)
            if (std::optional<Rect> rect = frameProvider())
                return *rect;
        return model.frame.get().insetBy(captureInset, captureInset);
    }

    // Runs `work` on the control queue, then `then` with its outcome on the GUI thread, unless the
    // service is gone by then.
    template <class T> void onControlQueue(std::function<T()> work, std::function<void(State&, Outcome<T>)> then) {
        std::weak_ptr<State> weak = weak_from_this();
        controlQueue.post([work = std::move(work), then = std::move(then), weak, post = postToMain] {
            // Shared because a std::function must be copyable; the closure carries the pointer,
            // and the value is moved out once, on the GUI thread.
            auto outcome = std::make_shared<Outcome<T>>();
            try {
                outcome->value = work();
            } catch (...) {
                // An exception travels to the GUI thread as a value and does not escape into the
                // queue's thread.
                outcome->error = std::current_exception();
            }
            post([weak, then, outcome] {
                // The lock keeps this object alive for the whole of `then`, even if something it
                // calls lets go of the service.
                if (std::shared_ptr<State> self = weak.lock())
                    then(*self, std::move(*outcome));
            });
        });
    }

    // The displays as the desktop lays them out, in screen coordinates.
    std::vector<DisplayCaptureScreen> displayCaptureScreens() const {
        std::vector<CaptureDisplay> screens = system->screens();
        // The display at (0, 0) sets the origin height, or the first one if none lies there. With
        // a 1440 x 900 primary, a 1920 x 1080 display to its right with the same top edge gets y =
        // 900 - 1080 = -180.
        double originHeight = 0;
        for (const CaptureDisplay& screen : screens)
            if (screen.frame.x == 0 && screen.frame.y == 0) {
                originHeight = screen.frame.height;
                break;
            }
        if (originHeight == 0 && !screens.empty())
            originHeight = screens.front().frame.height;
        std::vector<DisplayCaptureScreen> result;
        for (const CaptureDisplay& screen : screens)
            result.push_back({screen.displayID, flipped(screen.frame, originHeight), screen.backingScale});
        return result;
    }

    // The primary is at (0, 0) in screen coordinates as well, since its y becomes its height minus
    // its height, so the same test finds it after flipping. Without screens the height is 0.
    double primaryScreenHeight() const {
        std::vector<DisplayCaptureScreen> screens = displayCaptureScreens();
        for (const DisplayCaptureScreen& screen : screens)
            if (screen.frame.x == 0 && screen.frame.y == 0)
                return screen.frame.height;
        return screens.empty() ? 0 : screens.front().frame.height;
    }

    // Prefers the stream system's own list and asks for the screens only when none of its displays
    // lies at (0, 0). An empty list gives 0.
    double displayOriginHeight(const std::vector<CaptureDisplay>& displays) const {
        if (displays.empty())
            return 0;
        for (const CaptureDisplay& display : displays)
            if (display.frame.x == 0 && display.frame.y == 0)
                return display.frame.height;
        std::vector<CaptureDisplay> screens = system->screens();
        return screens.empty() ? displays.front().frame.height : screens.front().frame.height;
    }

    // The scale is looked up among the screens by ID, not taken from the display passed in; a
    // display no screen matches counts as 2 pixels per point.
    double displayBackingScale(const CaptureDisplay& display) const {
        for (const CaptureDisplay& screen : system->screens())
            if (screen.displayID == display.displayID)
                return screen.backingScale;
        return unknownBackingScale;
    }

    void setFallbackActive(bool active) {
        // The handler hears of changes only, so callers may set the state they believe in without
        // checking. The field changes first, and a handler that asks the service sees the new
        // value.
        if (active == isFallbackCaptureActive)
            return;
        isFallbackCaptureActive = active;
        if (fallbackStateHandler)
            fallbackStateHandler(active);
        log([&] { return "[capture] fallbackActive=" + flag(active); });
    }

    // --- shareable content

    // Six attempts 250 ms apart while the display list stays empty; nothing when it stays empty. Runs on
    // the control queue; throws what the system throws.
    static std::optional<ShareableContent> loadShareableContent(ScreenCaptureSystem& system, DebugLogger& logger) {
        // Static, with the system and logger passed in, because this runs on the control queue and
        // must not touch fields that belong to the GUI thread. The pauses hold up that queue too:
        // a stop requested meanwhile waits behind them.
        for (int attempt = 1; attempt <= contentAttempts; ++attempt) {
            ShareableContent content = system.shareableContent();
            if (content.displays.empty())
                content = system.shareableContent(); // a list that was empty for a moment
            if (!content.displays.empty()) {
                if (attempt > 1 && logger.enabled())
                    logger.log("[capture] shareableContent recovered attempt=" + std::to_string(attempt) +
                               " displays=" + std::to_string(content.displays.size()) +
                               " windows=" + std::to_string(content.windows.size()) +
                               " apps=" + std::to_string(content.applications.size()));
                return content;
            }
            if (logger.enabled())
                logger.log("[capture] shareableContent empty displays attempt=" + std::to_string(attempt) +
                           " windows=" + std::to_string(content.windows.size()) +
                           " apps=" + std::to_string(content.applications.size()));
            // No pause after the last attempt, as nothing would follow it.
            if (attempt < contentAttempts)
                std::this_thread::sleep_for(contentRetryPause);
        }
        return std::nullopt;
    }

    void loadContent(std::function<void(State&, Outcome<std::optional<ShareableContent>>)> then) {
        onControlQueue<std::optional<ShareableContent>>(
            [system = system, &logger = logger] { return loadShareableContent(*system, logger); }, std::move(then));
    }

    // --- start and stop

    void start(std::function<void(std::exception_ptr)> completion) {
        // From here on each way out calls `finish` once, and the caller's completion runs later
        // through the GUI queue.
        std::function<void(std::exception_ptr)> finish = completionLater(std::move(completion));
        // Already capturing, by either path, counts as a success.
        if (stream || isFallbackCaptureActive) {
            finish(nullptr);
            return;
        }
        // Set before the list is loaded, so that a stop() during the loading can take it back and
        // the callback sees it.
        captureRequested = true;
        loadContent([finish](State& self, Outcome<std::optional<ShareableContent>> loaded) {
            if (loaded.error) {
                finish(loaded.error);
                return;
            }
            // An empty list is no error for the caller: the fallback starts and the completion
            // gets a null error.
            if (!*loaded.value) {
                if (self.captureRequested)
                    self.startFallbackCapture("noDisplays");
                finish(nullptr);
                return;
            }
            if (!self.captureRequested) {
                finish(nullptr);
                return;
            }
            const ShareableContent& content = **loaded.value;
            // The height has to be stored first, since the rectangle is converted with it on the
            // next line and the screen frame in startStream.
            self.screenCaptureOriginHeight = self.displayOriginHeight(content.displays);
            std::optional<CaptureDisplay> display =
                chooseDisplay(content.displays, flipped(self.captureRect(), self.screenCaptureOriginHeight));
            if (!display) {
                finish(self.noDisplaysError());
                return;
            }
            self.startStream(*display, content, [finish](State&, std::exception_ptr error) { finish(error); });
        });
    }

    // Keeps this process's own windows out of the picture. If the system lists the application, it
    // is excluded as a whole; otherwise its windows are named one by one. The filter carries one
    // of the two, not both.
    ContentFilter makeContentFilter(const CaptureDisplay& display, const ShareableContent& content) {
        std::int32_t processID = static_cast<std::int32_t>(getpid());
        bool ownApplicationListed = false;
        for (const CaptureApplication& application : content.applications)
            if (application.processID == processID) {
                ownApplicationListed = true;
                break;
            }
        std::vector<std::uint32_t> ownWindows;
        for (const CaptureWindow& window : content.windows)
            if (window.owningProcessID == processID)
                ownWindows.push_back(window.windowID);
        ContentFilter filter;
        filter.display = display;
        log([&] {
            return std::string("[capture] filter excludeApplications=") + (ownApplicationListed ? "1" : "0") +
                   " excludeWindows=" + std::to_string(ownWindows.size()) + " pid=" + std::to_string(processID);
        });
        if (ownApplicationListed)
            filter.excludedApplication = processID;
        else
            filter.excludedWindows = std::move(ownWindows);
        return filter;
    }

    // Pixel sizes come from activeScale, so that field must be set before this is called. A 1440 x
    // 900 display at scale 2 gives 2880 x 1800; each side is held to 65536.
    StreamConfiguration makeStreamConfiguration(const Rect& sourceRect) const {
        StreamConfiguration configuration;
        configuration.sourceRect = sourceRect;
        configuration.width = clampedInt(sourceRect.width * activeScale, 0, 1 << 16);
        configuration.height = clampedInt(sourceRect.height * activeScale, 0, 1 << 16);
        configuration.minimumFrameInterval = minimumFrameInterval;
        configuration.queueDepth = 2;
        configuration.pixelFormat = CapturePixelFormat::bgra8;
        configuration.showsCursor = false;
        configuration.capturesAudio = false;
        configuration.scalesToFit = true;
        configuration.backgroundColor = streamBackgroundColor;
        return configuration;
    }

    // Used by start() and by a display change. Expects screenCaptureOriginHeight to fit `content`
    // and no current stream; `done` receives null also when the capture was called off on the way.
    void startStream(const CaptureDisplay& display, const ShareableContent& content, StreamCompletion done) {
        if (!captureRequested) {
            done(*this, nullptr);
            return;
        }
        activeDisplay = display;
        activeScale = displayBackingScale(display);
        setFallbackActive(false);
        Rect screenFrame = flipped(display.frame, screenCaptureOriginHeight);
        ContentFilter filter = makeContentFilter(display, content);
        // The source is the whole display, not the capture rectangle, so moving the panel within
        // one display needs no new stream.
        StreamConfiguration configuration = makeStreamConfiguration({0, 0, display.frame.width, display.frame.height});

        // Frames of this stream count only while its generation is open, and reach the GUI thread through
        // a one-slot hand-off, so a busy GUI thread sees only the newest.
        CaptureFrameGate::Context context = frameGate.begin(screenFrame);
        std::weak_ptr<State> weak = weak_from_this();
        auto intake = std::make_shared<LatestValueProcessor<SharedPixelBuffer>>(
            postToMain, [weak, context](SharedPixelBuffer buffer) {
                if (std::shared_ptr<State> self = weak.lock())
                    self->handleStreamFrame(context, std::move(buffer));
            });
        auto newOutput = std::make_shared<StreamOutput>();
        // The path of a frame: the stream's callback, StreamOutput, this hand-off, the GUI thread,
        // then handleStreamFrame. It is connected before the stream is made, so the first sample
        // already finds it.
        newOutput->onFrame = [intake](SharedPixelBuffer buffer) { intake->submit(std::move(buffer)); };

        std::shared_ptr<CaptureStream> newStream;
        try {
            newStream = system->makeStream(filter, configuration,
                                           [newOutput](const CaptureSample& sample) { newOutput->receive(sample); });
        } catch (...) {
            // Making the stream can throw. As it runs on the GUI thread, outside onControlQueue,
            // the error has to be caught here.
            done(*this, std::current_exception());
            return;
        }
        output = newOutput;
        // Stored before the start is queued, so that a stop() in the meantime finds the stream and
        // queues its end behind the start.
        stream = newStream;
        onControlQueue<bool>(
            [newStream] {
                newStream->startCapture();
                return true;
            },
            [newStream, done](State& self, Outcome<bool> started) {
                if (started.error) {
                    // Cleared only while it is still the current one; a stop or a newer stream may
                    // have taken its place.
                    if (self.stream == newStream) {
                        self.stream.reset();
                        self.frameGate.invalidate();
                    }
                    done(self, started.error);
                    return;
                }
                if (self.captureRequested && self.stream == newStream) {
                    self.scheduleConfigurationTimer();
                    done(self, nullptr);
                    return;
                }
                // Stopped or replaced while starting: this stream is not wanted any more.
                self.onControlQueue<bool>(
                    [newStream] {
                        // stop() may have queued an end for this stream as well; an error from the
                        // second one is swallowed.
                        stopQuietly(*newStream);
                        return true;
                    },
                    [done](State& self, Outcome<bool>) { done(self, nullptr); });
            });
    }

    // For endings where nobody could act on a failure. The display change calls stopCapture
    // directly, because there a failure matters.
    static void stopQuietly(CaptureStream& stream) {
        try {
            stream.stopCapture();
        } catch (...) {
        }
    }

    void scheduleConfigurationTimer() {
        configurationTimer.reset();
        std::weak_ptr<State> weak = weak_from_this();
        // Ten times a second this asks whether the panel has moved to another display. The weak
        // pointer lets a tick that outlived the service do nothing.
        configurationTimer = std::make_unique<RepeatingTimer>(configurationInterval, postToMain, [weak] {
            if (std::shared_ptr<State> self = weak.lock())
                self->refreshConfiguration(false, {});
        });
    }

    // The GUI-thread state is cleared at once; just the stream's own end is left to the control
    // queue, and the completion follows it.
    void stop(std::function<void()> userCompletion) {
        std::function<void()> completion = completionLater(std::move(userCompletion));
        captureRequested = false;
        latestDisplayFrame.reset();
        output.reset();
        // Frames already on their way to the GUI thread were made under the old context and are
        // refused from here on.
        frameGate.invalidate();
        configurationTimer.reset();
        fallbackTimer.reset();
        fallbackCaptureInFlight = false;
        // An image still being taken returns with the old number and is dropped in
        // deliverFallbackFrame, which is why the in-flight flag may be cleared above.
        ++fallbackGeneration;
        setFallbackActive(false);
        // With no stream there is nothing to wait for. A start that is still loading its list ends
        // by itself when it finds captureRequested false.
        if (!stream) {
            completion();
            return;
        }
        // Taken out of the field first, so a start() right after this call does not mistake the
        // ending stream for a running one. Being serial, the control queue ends it after a start
        // queued earlier.
        std::shared_ptr<CaptureStream> stopping = std::move(stream);
        stream.reset();
        log([] { return std::string("[capture] stop"); });
        onControlQueue<bool>(
            [stopping] {
                stopQuietly(*stopping);
                return true;
            },
            [completion](State&, Outcome<bool>) { completion(); });
    }

    // --- frame delivery

    void handleStreamFrame(const CaptureFrameGate::Context& context, SharedPixelBuffer buffer) {
        // Tested on arrival, because the frame was posted earlier and its stream may have ended
        // since.
        if (!frameGate.accepts(context))
            return;
        latestDisplayFrame = StoredFrame{std::move(buffer), context};
        deliverLatestFrame();
    }

    // Called for a new frame, after a suspension and when the panel has moved within its display.
    // Without a stored frame of the open generation, or while suspended, it does nothing.
    void deliverLatestFrame() {
        if (!latestDisplayFrame || !frameGate.accepts(latestDisplayFrame->context) || isInteractionSuspended)
            return;
        // Noted even without a consumer, so the next unforced refresh measures movement from this
        // delivery.
        lastCaptureRect = captureRect();
        // The rectangle passed on is that of the frame's context, opened in startStream with the
        // display's frame. The fallback passes the capture rectangle, so the consumer must go by
        // the rectangle it receives.
        if (frameConsumer)
            frameConsumer(latestDisplayFrame->buffer, latestDisplayFrame->context.rect);
    }

    void setInteractionSuspended(bool suspended) {
        isInteractionSuspended = suspended;
        // Frames that came during the suspension were stored without being handed on, so the
        // newest one goes out now.
        if (!suspended)
            deliverLatestFrame();
        log([&] { return "[capture] interactionSuspended=" + flag(suspended); });
    }

    // --- re-configuration

    void refreshConfiguration(bool force, std::function<void()> completion) {
        std::function<void()> finish = completionLater(std::move(completion));
        // Nothing to do without a stream, during a suspension or while a display change is under
        // way. The completion still runs, so it tells that the request was handled, not that
        // something changed.
        if (!stream || !activeDisplay || isInteractionSuspended || configurationRefreshInFlight) {
            finish();
            return;
        }
        Rect rect = captureRect();
        // `force` skips this test alone; the conditions above hold for a forced refresh too.
        if (!force && lastCaptureRect && isSameCaptureRect(rect, *lastCaptureRect)) {
            finish();
            return;
        }
        std::vector<DisplayCaptureScreen> screens = displayCaptureScreens();
        if (!screens.empty()) {
            // The cheap test first: the screen list shows on the GUI thread whether the panel left
            // its display, and the slow content query runs only if it did or if no screen is
            // listed.
            const DisplayCaptureScreen* holding = &screens.front();
            double largest = overlapArea(holding->frame, rect);
            for (const DisplayCaptureScreen& screen : screens)
                if (double area = overlapArea(screen.frame, rect); area > largest) {
                    holding = &screen;
                    largest = area;
                }
            if (holding->displayID == activeDisplay->displayID) {
                // Same display: the stream already shows the right pixels, so the stored frame is
                // handed on once more for the new position.
                deliverLatestFrame();
                finish();
                return;
            }
        }

        configurationRefreshInFlight = true;
        // Remembered so that the later steps can tell whether the stream they set out to replace
        // is still the current one.
        std::shared_ptr<CaptureStream> remembered = stream;
        CaptureDisplay rememberedDisplay = *activeDisplay;
        loadContent(
            [remembered, rememberedDisplay, finish](State& self, Outcome<std::optional<ShareableContent>> loaded) {
                if (loaded.error || !*loaded.value) {
                    self.refreshFailed(loaded.error ? loaded.error : self.noDisplaysError(), finish);
                    return;
                }
                // Back on the GUI thread after a wait that may have lasted seconds, so a stop,
                // another stream or a suspension is looked for before anything is changed.
                if (!self.captureRequested || self.stream != remembered || self.isInteractionSuspended) {
                    self.configurationRefreshInFlight = false;
                    finish();
                    return;
                }
                ShareableContent content = std::move(**loaded.value);
                self.screenCaptureOriginHeight = self.displayOriginHeight(content.displays);
                // Chosen afresh with the present rectangle, because the panel may have moved on or
                // returned while the list was loading.
                std::optional<CaptureDisplay> chosen =
                    chooseDisplay(content.displays, flipped(self.captureRect(), self.screenCaptureOriginHeight));
                if (!chosen) {
                    self.refreshFailed(self.noDisplaysError(), finish);
                    return;
                }
                if (chosen->displayID == rememberedDisplay.displayID) {
                    self.deliverLatestFrame();
                    self.configurationRefreshInFlight = false;
                    finish();
                    return;
                }
                // Closed before the old stream is stopped, so its last frames are not shown as
                // those of the new display.
                self.frameGate.invalidate();
                self.latestDisplayFrame.reset();
                self.onControlQueue<bool>(
                    [remembered] {
                        // Not stopQuietly: if the old stream cannot be ended, the exception leads
                        // to refreshFailed and no second stream is started.
                        remembered->stopCapture();
                        return true;
                    },
                    [remembered, chosen = *chosen, content, finish](State& self, Outcome<bool> stopped) {
                        if (stopped.error) {
                            self.refreshFailed(stopped.error, finish);
                            return;
                        }
                        // stop() may have run while the old stream was ending; it has then cleared
                        // the field and no new stream is wanted.
                        if (!self.captureRequested || self.stream != remembered) {
                            self.configurationRefreshInFlight = false;
                            finish();
                            return;
                        }
                        // Emptied before the new stream is made, so that a failed attempt does not
                        // leave the ended one in the field.
                        self.stream.reset();
                        self.startStream(chosen, content, [finish](State& self, std::exception_ptr error) {
                            if (error) {
                                self.refreshFailed(error, finish);
                                return;
                            }
                            self.configurationRefreshInFlight = false;
                            finish();
                        });
                    });
            });
    }

    void refreshFailed(const std::exception_ptr& error, const std::function<void()>& finish) {
        // After a stop the failure no longer concerns the user, so status and log stay untouched;
        // the flag and the completion are still dealt with.
        if (captureRequested) {
            model.statusText = isServiceError(error) ? localized(ScreenCaptureServiceError::noDisplaysKey,
                                                                 ScreenCaptureServiceError::noDisplaysComment)
                                                     : localized(connectionFailedKey, connectionFailedComment);
            log([&] { return "[capture] refresh error=\"" + errorDescription(error) + "\""; });
        }
        configurationRefreshInFlight = false;
        finish();
    }

    // --- still-image fallback

    void startFallbackCapture(const std::string& reason) {
        fallbackTimer.reset();
        stream.reset(); // none runs at this point
        activeDisplay.reset();
        // Gives this run its own number; images asked for by an earlier run no longer match it.
        ++fallbackGeneration;
        setFallbackActive(true);
        screenCaptureOriginHeight = primaryScreenHeight();
        Rect rect = captureRect();
        lastCaptureRect = rect;
        log([&] {
            return "[capture] fallback=displayImage reason=" + reason + " appKitRect=" + debugRectDescription(rect) +
                   " captureHeight=" + number(screenCaptureOriginHeight, 1);
        });
        std::weak_ptr<State> weak = weak_from_this();
        fallbackTimer = std::make_unique<RepeatingTimer>(fallbackInterval, postToMain, [weak] {
            if (std::shared_ptr<State> self = weak.lock())
                self->captureFallbackFrame();
        });
        // The timer's first tick comes one interval later, so the first image is asked for here.
        captureFallbackFrame();
    }

    void captureFallbackFrame() {
        // One image at a time: if one takes 350 ms, the ticks at 100, 200 and 300 ms pass and the
        // next request goes out at about 400 ms.
        if (isInteractionSuspended || fallbackCaptureInFlight)
            return;
        if (!system->hasDisplayImage()) {
            fallbackCaptureFailed(imageUnavailableMessage);
            return;
        }
        Rect rect = captureRect();
        std::vector<DisplayCaptureScreen> screens = displayCaptureScreens();
        if (screens.empty()) {
            fallbackCaptureFailed(noScreensMessage);
            return;
        }
        lastCaptureRect = rect;
        fallbackCaptureInFlight = true;
        std::weak_ptr<State> weak = weak_from_this();
        // The work gets copies of the screens, the rectangle and the generation, so the fallback
        // queue reads no field of this object.
        fallbackQueue.post([system = system, screens = std::move(screens), rect, weak, post = postToMain,
                            generation = fallbackGeneration] {
            std::optional<PixelBuffer> image = captureDisplayImage(
                screens, rect, [&system](std::uint32_t displayID) { return system->displayImage(displayID); });
            // Stays null when no image could be taken, which deliverFallbackFrame counts as a
            // failure.
            SharedPixelBuffer buffer;
            if (image && image->hasPixels())
                buffer = std::make_shared<const PixelBuffer>(std::move(*image));
            post([weak, buffer, rect, generation] {
                if (std::shared_ptr<State> self = weak.lock())
                    self->deliverFallbackFrame(buffer, rect, generation);
            });
        });
    }

    void deliverFallbackFrame(const SharedPixelBuffer& buffer, const Rect& rect, std::uint64_t generation) {
        // Tested before the in-flight flag is cleared, because that flag may by now belong to an
        // image of a newer run.
        if (generation != fallbackGeneration || !isFallbackCaptureActive)
            return; // taken for a fallback that has ended since
        fallbackCaptureInFlight = false;
        if (!buffer) {
            fallbackCaptureFailed(imageFailedMessage);
            return;
        }
        noteFallbackRecovery();
        // The rectangle is the one the image was cut for, not the present one, so pixels and
        // position agree even if the panel has moved.
        if (frameConsumer)
            frameConsumer(buffer, rect);
    }

    void noteFallbackRecovery() {
        // Logs the end of a row of failures once; ordinary images pass without a line.
        if (fallbackFailureCount < 1)
            return;
        log([&] {
            return "[capture] fallback=displayImage recovered failures=" + std::to_string(fallbackFailureCount);
        });
        fallbackFailureCount = 0;
    }

    void fallbackCaptureFailed(std::string_view message) {
        ++fallbackFailureCount;
        // Missing screens get the "no displays" text; other failures get the reconnect text, which
        // depends on the count.
        model.statusText = message == noScreensMessage ? localized(ScreenCaptureServiceError::noDisplaysKey,
                                                                   ScreenCaptureServiceError::noDisplaysComment)
                                                       : realtimeReconnectStatus(fallbackFailureCount, localize);
        // Failures 1, 2 and 3 are logged, then 20, 40 and so on. With a try every 100 ms that is
        // one line in about two seconds at the most.
        if (fallbackFailureCount <= 3 || fallbackFailureCount % 20 == 0)
            log([&] {
                return "[capture] fallback=displayImage error count=" + std::to_string(fallbackFailureCount) +
                       " message=\"" + std::string(message) + "\"";
            });
    }

    // The service is going away: nothing more reaches the shell, and the stream stops before the control
    // queue ends.
    void shutDown() {
        // Unlike stop(), this reports no fallback change and runs no completion.
        captureRequested = false;
        frameGate.invalidate();
        configurationTimer.reset();
        fallbackTimer.reset();
        // The job owns the stream and nothing else of this object, so it can still run while the
        // queue empties itself during destruction.
        if (std::shared_ptr<CaptureStream> stopping = std::move(stream))
            controlQueue.post([stopping] { stopQuietly(*stopping); });
    }
};

ScreenCaptureService::ScreenCaptureService(OverlayModel& model, FrameProvider frameProvider,
                                           FrameConsumer frameConsumer, FallbackStateHandler fallbackStateHandler,
                                           Environment environment)
    : state_(std::make_shared<State>(model, std::move(frameProvider), std::move(frameConsumer),
                                     std::move(fallbackStateHandler), std::move(environment))) {}

ScreenCaptureService::~ScreenCaptureService() {
    // The order matters: the stream's end must be queued before the state goes, since the queues
    // finish their work while it is destroyed. This can therefore block for as long as the queued
    // work takes.
    state_->shutDown();
    state_.reset();
}

void ScreenCaptureService::start(std::function<void(std::exception_ptr)> completion) {
    state_->start(std::move(completion));
}

void ScreenCaptureService::stop(std::function<void()> completion) {
    state_->stop(std::move(completion));
}

void ScreenCaptureService::setInteractionSuspended(bool suspended) {
    state_->setInteractionSuspended(suspended);
}

void ScreenCaptureService::refreshConfiguration(bool force, std::function<void()> completion) {
    state_->refreshConfiguration(force, std::move(completion));
}

bool ScreenCaptureService::isFallbackCaptureActive() const {
    // A plain field without a lock, so it is to be read on the GUI thread, where it is written.
    return state_->isFallbackCaptureActive;
}

} // namespace norvale
