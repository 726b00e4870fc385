// The translated patches the overlay shows, each with a copy of the screen pixels it was made for,
// re-found on every captured frame so the overlay follows scrolling at capture speed and hides a patch
// as soon as its text leaves the screen.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "imagecore/PatchRenderer.h"
#include "realtime/pipeline/LatestValueProcessor.h"
#include "realtime/pipeline/RealtimeStatusTexts.h"
#include "realtime/pipeline/RecognitionPipelineParts.h"
#include "realtime/pipeline/ScreenMotionTracker.h"
#include "realtime/pipeline/UptimeClock.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/SerialQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvale {

// Runs a job on the main thread (the overlay model's thread), later and in posting order.
using MainThreadPost = std::function<void(std::function<void()>)>;

class RealtimeScreenCache final : public PipelineScreenCache {
public:
    static constexpr std::size_t defaultByteLimit = 67'108'864;
    static constexpr std::size_t maximumEntries = 512;

    struct Options {
        std::size_t byteLimit = defaultByteLimit;
        // Called on the cache's queue with each measured screen motion: points, y upwards, and the capture
        // rectangle it was measured in.
        ContentMotionHandler onMotion;
        // Looks up the status "完成 %d" shown with the patches; without one the Chinese text is shown.
        TextLookup lookup;
        UptimeClock clock = systemUptimeSeconds;
    };

    // One cached patch.
    struct Entry {
        TranslationBlock block;                  // normalizedRect as in the frame it was stored from
        std::shared_ptr<const ImagePatch> patch; // as stored; shared with the pipeline
        std::vector<std::uint8_t> pixels;        // the screen under the patch and its source: BGRA rows
        int width = 0;                           // of pixels
        int height = 0;
        std::vector<int> samples;    // up to 24 indices (row × width + column) of edge pixels, checked first
        Size scale;                  // pixels per point of the frame it was stored from
        Rect screenRect;             // where pixels lie on screen, points, y up; follows the content
        Rect patchOffset;            // the patch's pixel rectangle relative to the top-left of pixels
        Rect sourceOffset;           // the source paragraph's pixel rectangle, likewise
        std::int64_t generation = 0; // the store that last delivered this patch
        bool complete = false;       // final translation: survives frames in which it is not found
        double lastUsed = 0;         // uptime when stored or last found
        bool foundInLatest = false;  // found in the newest frame that was searched
        // The patch as last published and where: handed over again while the entry stays in place, so
        // the views see the same object and repaint nothing.
        std::shared_ptr<const ImagePatch> placedPatch;
        Rect placedRect;
    };

    // `model` is written only by jobs given to `postToMain`, and must outlive them.
    RealtimeScreenCache(OverlayModel& model, MainThreadPost postToMain, Options options);
    // Runs what is already queued, then ends the queue. Publications already posted to the main thread
    // stay safe and find a newer revision or none.
    ~RealtimeScreenCache() override;
    RealtimeScreenCache(const RealtimeScreenCache&) = delete;
    RealtimeScreenCache& operator=(const RealtimeScreenCache&) = delete;

    // Hands a captured frame over from any thread; only the newest waiting frame is processed. `viewport`
    // and `capture` are screen points, y up. A frame with the same pixels, capture and viewport as the
    // previous one costs one comparison: no motion estimate, no search, no publication.
    void submitFrame(SharedPixelBuffer frame, const Rect& capture, const std::optional<Rect>& viewport) override;

    // Stores the rendered patches of `frame` (shown in `capture`); `finalSources` are the source texts
    // whose translations are final. Posts to the cache's queue and returns.
    void store(RenderedPatchList patches, SharedPixelBuffer frame, std::set<std::string> finalSources,
               const Rect& capture) override;

    // While paused no frame is taken and nothing is published; resuming revalidates the newest frame.
    void setPaused(bool paused) override;

    // Drops the provisional entries of these source texts and publishes again. Nothing for an empty set.
    void discardProvisional(std::set<std::string> sources) override;

    // Drops every later frame at once; then, on the queue, empties the cache for good and makes every
    // pending publication stale. The model keeps what it shows.
    void stop() override;

    // Blocks until everything posted to the cache's queue before the call has run, at most `timeout`;
    // true when it has. Must not be called from the cache's own queue.
    bool waitUntilStopped(std::chrono::milliseconds timeout) override;

    // A copy of the entries, read on the cache's queue (for tests and diagnostics; blocks up to a second).
    std::vector<Entry> entriesSnapshot();

private:
    struct FrameInput {
        SharedPixelBuffer frame;
        Rect capture;
        std::optional<Rect> viewport;
    };
    struct Publication {
        std::mutex lock;
        std::int64_t revision = 0; // the only revision whose publication may still reach the model
    };

    void acceptFrame(const FrameInput& input);
    void storeNow(const RenderedPatchList& patches, const SharedPixelBuffer& frame,
                  const std::set<std::string>& finalSources, const Rect& capture);
    void processFrame(bool force);
    void evict();
    void newRevision();

    OverlayModel& model;
    const MainThreadPost postToMain;
    const std::size_t byteLimit;
    const ContentMotionHandler onMotion;
    const TextLookup lookup;
    const UptimeClock clock;
    const std::shared_ptr<Publication> publication = std::make_shared<Publication>();

    // Touched only on the queue.
    std::vector<Entry> entries;
    std::int64_t storeGeneration = 0;
    ScreenMotionTracker motionTracker;
    std::optional<ScreenMotionTracker::Displacement> motionHint;
    std::optional<FrameInput> latest;
    bool searchesLeftOver = false; // the newest frame had more entries to search for than one frame allows
    bool stopped = false;
    bool paused = false;
    std::int64_t revision = 0;

    // Last members: destroyed first, so queued jobs still find every other member alive.
    SerialQueue queue{"com.norvale.screen-cache"};
    LatestValueProcessor<FrameInput> frames{queue, [this](FrameInput input) { acceptFrame(input); }};
};

} // namespace norvale
