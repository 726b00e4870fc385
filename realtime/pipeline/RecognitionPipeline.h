// The realtime window's engine room: takes captured frames, recognises their text, decides what to
// translate and in which order, applies the translations and hands rendered patches to the screen cache.
//
// One pipeline exists per model-tier run. The shell creates it with create(), submits every frame
// (updateViewport, then frames().submit and screenCache()->submitFrame), reports interaction and screen
// changes, and ends it with shutdown() or shutdownAndWait() before it builds the next one.
//
// Threads: all pipeline state lives on the serial queue "com.norvale.recognition"; text recognition runs
// on the serial queue "com.norvale.ocr"; a translation run executes on a thread of its own that reaches
// the state only by posting to the queue. The overlay model is written only through `runOnMain`. The one
// lock is the render validity's, which guards the render revision alone. Work that holds the pipeline
// weakly (timers, the frame consumer, motion reports) does nothing once the pipeline is gone; a running
// translation holds it until the run ends.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "realtime/pipeline/DelayedWork.h"
#include "realtime/pipeline/LatestValueProcessor.h"
#include "realtime/pipeline/RealtimeStatusTexts.h"
#include "realtime/pipeline/RecognitionPipelineParts.h"
#include "realtime/pipeline/TranslationLookAhead.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/services/SerialQueue.h"
#include "realtime/services/TranslationContext.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

class DebugLogger;

// SHA-256 of the pixel rows (the first width × 4 bytes of each row, from the top), its first 8 bytes
// read as a big-endian integer; 0 for a buffer without pixels. Padding bytes at row ends do not count.
std::uint64_t frameFingerprint(const PixelBuffer& buffer);

// A BGRA frame as the image core's premultiplied RGBA image; nothing for a buffer without pixels.
std::optional<PixelImage> rgbaImage(const PixelBuffer& buffer);

class RecognitionPipeline final : public TranslationBlockSink,
                                  public std::enable_shared_from_this<RecognitionPipeline> {
public:
    // The frame the pipeline works on: the pixels and the capture rectangle (screen points) they show.
    struct Frame {
        SharedPixelBuffer buffer;
        Rect captureRect;
    };

    // The retry state of one source text: failed attempts so far, and the uptime before which it is
    // not tried again.
    struct TranslationRetry {
        std::int64_t attempts = 0;
        double readyAt = 0;
    };

    // The debounce memory of translation scheduling: uptime of the last non-urgent scheduling.
    struct RealtimeTranslationScheduling {
        std::optional<double> lastChange;
    };

    // The render revision, the one piece of state read from other threads (the main thread's status and
    // result tasks compare it to the value they carry).
    struct RenderValidity {
        std::mutex lock;
        std::int64_t revision = 0;
    };

    // Everything the pipeline calls out to: programParts() gives the program's, tests give fakes. Every
    // member is required except makeScreenCache, extractParagraphs, makeRenderer, lookup, recordUsage
    // and logger (no log without one).
    struct Parts {
        // Runs a job on the main thread (the overlay model's thread). Required.
        std::function<void(std::function<void()>)> runOnMain;
        // Seconds of wall-clock time (recognition throttle, fast refresh, durations) and of the steady
        // clock (look-ahead, motion, debounce, retries, pre-emption).
        std::function<double()> wallClock;
        std::function<double()> uptimeClock;
        std::unique_ptr<DelayedWorkScheduler> timer;
        std::unique_ptr<FrameTextRecognition> regionRecognizer;
        ParagraphExtraction extractParagraphs;
        PatchRendererFactory makeRenderer;
        std::unique_ptr<PatchReuseStore> patchReuse;
        ScreenCacheFactory makeScreenCache;
        // The interface-language lookup of status texts by their Chinese key and a comment; none gives
        // the keys themselves.
        TextLookup lookup;
        // Records the characters of a finished run's usable translations; called on the main thread.
        std::function<void(std::int64_t characters)> recordUsage;
        // Defaults to the process's shared log.
        DebugLogger* logger = nullptr;
    };

    static constexpr double minimumOCRInterval = 0.22;
    static constexpr double eventOCRInterval = 0.08;
    static constexpr std::size_t maximumParagraphs = 512;
    static constexpr std::size_t patchReuseByteLimit = 25'165'824;
    static constexpr std::size_t screenCacheByteLimit = 67'108'864;

    // Creates the pipeline with its queues and parts; nothing is started. `translator` is owned by the
    // pipeline. `modelTierProvider` gives the tier the pipeline was built for; `translationContextProvider`
    // is called on the main thread once per translation run.
    static std::shared_ptr<RecognitionPipeline>
    create(OverlayModel& model, std::unique_ptr<RealtimeTranslator> translator,
           std::function<TranslationModelTier()> modelTierProvider,
           std::function<std::optional<TranslationContext>()> translationContextProvider, Parts parts);

    // Waits (bounded) for its queues to finish what they hold. Safe on any thread, also on one of its own
    // queues when a job held the last reference.
    ~RecognitionPipeline() override;
    RecognitionPipeline(const RecognitionPipeline&) = delete;
    RecognitionPipeline& operator=(const RecognitionPipeline&) = delete;

    // ---- called by the shell ----

    // The frame inbox: submit (buffer, capture rectangle) from the capture thread; only the newest
    // waiting frame is processed, on the pipeline queue.
    LatestValueProcessor<Frame>& frames() { return *frames_; }
    // The screen cache; the shell submits every frame to it as well. Null when the parts have none.
    PipelineScreenCache* screenCache() { return screenCache_.get(); }

    // Posted before each frame submission: a new capture rectangle makes running recognitions stale; the
    // viewport (the capture rectangle when none) steers the translation order. Returns at once.
    void updateViewport(const Rect& captureRect, const std::optional<Rect>& viewport);
    // While the user drags or resizes the panel: frames, motion and results are dropped. Resuming opens a
    // 0.7 s fast-refresh window and recognises the next frame even when unchanged. Returns at once.
    void setInteractionPaused(bool paused);
    // The screen changed (accessibility event): opens or extends a 1.2 s fast-refresh window. Returns at once.
    void requestImmediateRecognition();
    // Stops frames and the screen cache, and posts the end of every activity to the queue: later frames,
    // timers, results and translations do nothing. Returns at once.
    void shutdown();
    // shutdown(), then blocks until the queue has run everything posted before and the screen cache has
    // stopped, at most `timeout` in total; true when both finished in time.
    bool shutdownAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // ---- hand-back of translated blocks (the translation service and the run) ----

    // Applies the blocks on the queue and returns once that is done (at most 10 s); returns at once when
    // `cancellation` is already stopped. Blocks of another serial, after shut-down or during a
    // pre-emption, are dropped.
    void apply(std::vector<TranslationBlock> blocks, std::int64_t serial, std::set<std::string> completedSources,
               std::stop_token cancellation) override;

    // ---- for tests ----

    // Blocks until the queue has run everything posted before the call, at most `timeout`.
    bool waitForQueue(std::chrono::milliseconds timeout);
    // Runs `inspect` on the queue and waits for it (at most `timeout`): the only safe way to read state.
    bool inspect(const std::function<void(const RecognitionPipeline&)>& inspect, std::chrono::milliseconds timeout);
    // Blocks until the running translation run (if any) has ended, at most `timeout`.
    bool waitForTranslationRuns(std::chrono::milliseconds timeout);

    // Read-only views of the queue's state; call only from inspect().
    bool isShutdownForTest() const { return isShutdown_; }
    bool isRecognizingForTest() const { return isRecognizing_; }
    std::int64_t recognitionGeneration() const { return recognitionGeneration_; }
    std::int64_t recognitionRunCounter() const { return recognitionRunCounter_; }
    std::int64_t skippedUnchangedFrameCount() const { return skippedUnchangedFrameCount_; }
    std::int64_t activeTranslationSerial() const { return activeTranslationSerial_; }
    bool hasDeferredRecognition() const { return deferredRecognition_ != nullptr; }
    const std::optional<Frame>& deferredFrame() const { return deferredFrame_; }
    double lastOCRTime() const { return lastOCRTime_; }
    double fastRefreshUntil() const { return fastRefreshUntil_; }
    std::uint64_t lastFrameFingerprint() const { return lastFrameFingerprint_; }
    const TranslationLookAhead& lookAhead() const { return lookAhead_; }
    const Rect& viewportRect() const { return viewportRect_; }
    const std::vector<OCRParagraph>& currentParagraphs() const { return currentParagraphs_; }
    const std::vector<TranslationBlock>& stableBlocks() const { return stableBlocks_; }
    const std::set<std::string>& finalSources() const { return finalSources_; }
    const std::map<std::string, TranslationRetry>& translationRetries() const { return translationRetries_; }
    const std::string& lastLayoutDigest() const { return lastLayoutDigest_; }
    const std::string& lastContentDigest() const { return lastContentDigest_; }
    bool translationRunning() const { return translationRunning_; }
    bool hasRetryWork() const { return retryWork_ != nullptr; }
    bool hasForegroundWork() const { return foregroundWork_ != nullptr; }
    const std::set<std::string>& foregroundDemand() const { return foregroundDemand_; }
    const std::optional<std::string>& activeTranslationSource() const { return activeTranslationSource_; }
    bool isPreemptingTranslation() const { return isPreemptingTranslation_; }
    std::int64_t renderRevision() const { return renderRevision_; }
    std::int64_t currentRenderRevision() const;

    // Queue-only operations, public so tests can drive them on the queue through inspectMutable().
    bool inspectMutable(const std::function<void(RecognitionPipeline&)>& step, std::chrono::milliseconds timeout);
    void handleFrame(Frame frame);
    void handleMotion(Point motion, Rect captureRect);
    void startTranslation(const std::vector<OCRParagraph>& paragraphs, const std::string& digest, bool isUrgent);
    std::vector<OCRParagraph> pendingParagraphs() const;
    std::set<std::string> currentForegroundDemand() const;
    bool isHigherTranslationPriority(const OCRParagraph& candidate, const OCRParagraph& best,
                                     const std::optional<Rect>& lookAheadRect) const;
    void recordTranslationFailure(std::int64_t serial, bool usable, const OCRParagraph& paragraph);
    void scheduleRetries();
    void publishTranslationState();
    RenderedPatchList renderPatches(const std::vector<TranslationBlock>& blocks);
    void storeRenderedPatches(RenderedPatchList patches);

private:
    // A frame that passed the intake, on its way to the OCR queue.
    struct RecognitionJob {
        Frame frame;
        std::int64_t generation = 0;
        std::int64_t run = 0;
        double startTime = 0;
        std::uint64_t fingerprint = 0;
        std::int64_t fingerprintMilliseconds = 0;
    };
    struct RecognitionOutcome;

    RecognitionPipeline(OverlayModel& model, std::unique_ptr<RealtimeTranslator> translator,
                        std::function<TranslationModelTier()> modelTierProvider,
                        std::function<std::optional<TranslationContext>()> translationContextProvider, Parts parts);
    void createLazyParts();

    // Posts `job` to the queue holding the pipeline weakly; nothing runs once it is gone.
    void post(std::function<void(RecognitionPipeline&)> job);
    // Arms delayed work on the queue, holding the pipeline weakly; the item cancels it.
    std::shared_ptr<WorkItem> postAfter(double seconds, std::function<void(RecognitionPipeline&)> job);
    // Runs `job` on the queue and blocks the calling (non-queue) thread until it has run, at most
    // `timeout`, giving up early when `cancellation` stops; true when it ran.
    bool runOnQueueAndWait(std::function<void(RecognitionPipeline&)> job, std::chrono::milliseconds timeout,
                           std::stop_token cancellation = {});
    bool debugEnabled() const;
    void log(std::string message) const;
    std::string localized(std::string_view key, std::string_view comment) const;
    void advanceRenderRevision();

    // intake (queue)
    void cancelDeferredRecognition();
    void cancelForegroundWork();
    void deferFrame(Frame frame, double wait);
    void takeDeferredFrame();

    // recognition (OCR queue, then queue)
    void recognizeFrame(RecognitionJob job);
    void completeRecognition(RecognitionJob job, double duration, std::shared_ptr<RecognitionOutcome> outcome);
    void handleRecognitionResult(const RecognitionJob& job, const RecognitionOutcome& outcome,
                                 std::int64_t recognitionMilliseconds);
    void resetPresentation();
    void showStatusUnlessSuperseded(std::string_view key, std::string_view comment);
    void writeRecognitionDump(std::int64_t run, const std::vector<OCRText>& texts,
                              const std::vector<OCRParagraph>& paragraphs) const;

    // translation (queue, and the run's thread)
    void runTranslation(std::int64_t serial, std::vector<OCRParagraph> paragraphs, double delay, std::stop_token stop);
    // Waits `seconds` on the timer unless stopped first (at most a minute); true when the time passed.
    bool waitUnlessStopped(double seconds, std::stop_token stop);
    std::optional<std::pair<std::vector<OCRParagraph>, OCRParagraph>> nextTranslationBatch(std::int64_t serial);
    void updateForegroundDemand();
    void preemptForeground(std::int64_t serial, const std::set<std::string>& demand);
    void finishTranslation(std::int64_t serial);
    void applyOnQueue(const std::vector<TranslationBlock>& blocks, std::int64_t serial,
                      const std::set<std::string>& completedSources);
    Rect screenRect(const OCRParagraph& paragraph) const;
    bool isVisible(const OCRParagraph& paragraph) const;
    double uptime() const { return parts_.uptimeClock(); }
    double wallTime() const { return parts_.wallClock(); }

    // ---- fixed at creation ----
    OverlayModel& model_;
    std::shared_ptr<RealtimeTranslator> translator_; // shared with the engine stop at shut-down
    std::function<TranslationModelTier()> modelTierProvider_;
    std::function<std::optional<TranslationContext>()> translationContextProvider_;
    Parts parts_;
    std::shared_ptr<RenderValidity> renderValidity_ = std::make_shared<RenderValidity>();

    // The queues come after the state their jobs use, so they end (running what they hold) first.
    // ---- queue state ----
    RealtimeTranslationScheduling translationScheduling_;
    bool isShutdown_ = false;
    SharedPixelBuffer rendererBuffer_;
    bool translationRunning_ = false;
    TranslationLookAhead lookAhead_;
    std::optional<std::string> activeTranslationSource_;
    bool isPreemptingTranslation_ = false;
    std::shared_ptr<WorkItem> foregroundWork_;
    std::set<std::string> foregroundDemand_;
    double lastPreemption_ = -std::numeric_limits<double>::infinity();
    std::set<std::string> finalSources_;
    std::shared_ptr<WorkItem> retryWork_;
    std::map<std::string, TranslationRetry> translationRetries_;
    std::shared_ptr<WorkItem> deferredRecognition_;
    std::optional<Frame> deferredFrame_;
    bool isRecognizing_ = false;
    std::int64_t recognitionGeneration_ = 0;
    Rect inputCaptureRect_;
    double lastOCRTime_ = -std::numeric_limits<double>::infinity();
    double lastOCRFinished_ = -std::numeric_limits<double>::infinity();
    double lastOCRDuration_ = 0;
    double fastRefreshUntil_ = -std::numeric_limits<double>::infinity();
    std::string lastLayoutDigest_;
    std::string lastContentDigest_;
    std::vector<OCRParagraph> currentParagraphs_;
    Rect viewportRect_;
    std::uint64_t lastFrameFingerprint_ = 0;
    Rect lastFingerprintCaptureRect_;
    std::vector<TranslationBlock> stableBlocks_;
    std::int64_t activeTranslationSerial_ = 0;
    std::shared_ptr<std::stop_source> translationTask_; // the running run's cancellation
    bool isInteractionPaused_ = false;
    std::int64_t recognitionRunCounter_ = 0;
    std::string lastDebugDetailDigest_;
    std::int64_t skippedUnchangedFrameCount_ = 0;
    std::unique_ptr<PatchRendering> imageRenderer_;
    std::function<std::unique_ptr<PatchRendering>()> pendingRenderer_;
    Rect imageCaptureRect_;
    std::int64_t renderRevision_ = 0;

    // Runs in flight: counted so that tests and the destructor can wait for them.
    struct RunTracker {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    std::shared_ptr<RunTracker> runs_ = std::make_shared<RunTracker>();

    // Shared so that a timer can post to the queue without holding the pipeline, and so that a pipeline
    // released on one of its own queues can hand them to another thread to end.
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<SerialQueue> ocrQueue_;
    std::unique_ptr<LatestValueProcessor<Frame>> frames_;
    std::unique_ptr<PipelineScreenCache> screenCache_;
};

// The real parts of the program: region recognition with the image core's text recogniser, its
// paragraph extractor and patch renderer, the patch reuse list, the screen cache, the interface
// language's texts, the process's log and analytics, a timer thread and the system clocks. `runOnMain`
// comes from the shell: it runs a job on the GUI thread.
RecognitionPipeline::Parts programParts(OverlayModel& model, std::function<void(std::function<void()>)> runOnMain);

} // namespace norvale
