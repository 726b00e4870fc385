// The pipeline's state, queues and frame intake: shut-down and pause gates, deferral while recognising,
// the throttle with its fast-refresh window, and the unchanged-frame skip.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "common/digest/Sha256.h"
#include "realtime/pipeline/TraceNumbers.h"
#include "realtime/services/DebugLogger.h"

#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace norvale {

// Carries captured frames from the inbox to text recognition. Each frame reaches handleFrame on
// queue_, which drops it, parks it in deferredFrame_, or fingerprints it and passes a changed one
// to ocrQueue_ as a job. Calls from other threads change the pipeline's state by posting jobs to
// queue_, so the order of posting is the order of effect. Pausing and shutting down raise counters
// that running work carries a copy of, which is how late results are recognised as stale.
std::uint64_t frameFingerprint(const PixelBuffer& buffer) {
    if (!buffer.hasPixels())
        return 0;
    Sha256 digest;
    std::size_t rowBytes = static_cast<std::size_t>(buffer.width) * 4;
    for (int y = 0; y < buffer.height; ++y)
        digest.update(buffer.row(y), rowBytes);
    Sha256::Digest bytes = digest.finish();
    // Shifting in one byte at a time puts the first digest byte in the highest position: 01 02 ...
    // 08 becomes 0x0102030405060708. handleFrame reads 0 as "nothing to compare with".
    std::uint64_t fingerprint = 0;
    for (int index = 0; index < 8; ++index)
        fingerprint = (fingerprint << 8) | bytes[static_cast<std::size_t>(index)];
    return fingerprint;
}

std::optional<PixelImage> rgbaImage(const PixelBuffer& buffer) {
    if (!buffer.hasPixels())
        return std::nullopt;
    PixelImage image = PixelImage::blank(buffer.width, buffer.height, PixelImage::Format::rgba8Premultiplied);
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint8_t* from = buffer.row(y);
        std::uint8_t* to = image.row(y);
        for (int x = 0; x < buffer.width; ++x, from += 4, to += 4) {
            // Swaps blue and red: the bytes 10, 20, 30, 255 become 30, 20, 10, 255. Nothing is
            // multiplied by alpha here, so the colours must already be premultiplied to fit the
            // image's format.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    return image;
}

// ---- creation and plumbing ----

std::shared_ptr<RecognitionPipeline>
RecognitionPipeline::create(OverlayModel& model, std::unique_ptr<RealtimeTranslator> translator,
                            std::function<TranslationModelTier()> modelTierProvider,
                            std::function<std::optional<TranslationContext>()> translationContextProvider,
                            Parts parts) {
    std::shared_ptr<RecognitionPipeline> pipeline(
        new RecognitionPipeline(model, std::move(translator), std::move(modelTierProvider),
                                std::move(translationContextProvider), std::move(parts)));
    // Has to follow the construction of the shared_ptr: inside the constructor weak_from_this() is
    // still empty, and callbacks made from it would never reach the pipeline.
    pipeline->createLazyParts();
    return pipeline;
}

RecognitionPipeline::RecognitionPipeline(OverlayModel& model, std::unique_ptr<RealtimeTranslator> translator,
                                         std::function<TranslationModelTier()> modelTierProvider,
                                         std::function<std::optional<TranslationContext>()> translationContextProvider,
                                         Parts parts)
    : model_(model), translator_(std::move(translator)), modelTierProvider_(std::move(modelTierProvider)),
      translationContextProvider_(std::move(translationContextProvider)), parts_(std::move(parts)),
      queue_(std::make_shared<SerialQueue>("com.norvale.recognition")),
      ocrQueue_(std::make_shared<SerialQueue>("com.norvale.ocr")) {}

// The frame inbox and the screen cache need the pipeline's weak self, so they are made right after
// construction; making both here also keeps a first use from two threads safe.
void RecognitionPipeline::createLazyParts() {
    std::weak_ptr<RecognitionPipeline> weak = weak_from_this();
    frames_ = std::make_unique<LatestValueProcessor<Frame>>(*queue_, [weak](Frame frame) {
        if (auto self = weak.lock())
            self->handleFrame(std::move(frame));
    });
    if (parts_.makeScreenCache) {
        screenCache_ = parts_.makeScreenCache([weak](Point motion, Rect captureRect) {
            // The cache reports motion on its own queue, so the report is posted on to queue_,
            // where the look-ahead state may be touched.
            if (auto self = weak.lock())
                self->post([motion, captureRect](RecognitionPipeline& pipeline) {
                    pipeline.handleMotion(motion, captureRect);
                });
        });
    }
}

RecognitionPipeline::~RecognitionPipeline() {
    // The inbox was built on *queue_, so it goes before the queues can be moved away below;
    // leaving it to member destruction would come too late in that case.
    frames_.reset();
    screenCache_.reset();
    // A queue cannot end itself: when the last reference went away inside one of our own jobs, the
    // queues end on another thread (running what they still hold, which finds the pipeline gone).
    if (queue_->isCurrent() || ocrQueue_->isCurrent()) {
        SerialQueue::endElsewhere(std::move(ocrQueue_));
        SerialQueue::endElsewhere(std::move(queue_));
    }
}

void RecognitionPipeline::post(std::function<void(RecognitionPipeline&)> job) {
    std::weak_ptr<RecognitionPipeline> weak = weak_from_this();
    queue_->post([weak, job = std::move(job)] {
        // The strong reference lasts for the whole job. If it turns out to be the last one, the
        // destructor runs right here on queue_, which is the case it handles with endElsewhere.
        if (auto self = weak.lock())
            job(*self);
    });
}

std::shared_ptr<WorkItem> RecognitionPipeline::postAfter(double seconds,
                                                         std::function<void(RecognitionPipeline&)> job) {
    auto item = std::make_shared<WorkItem>();
    std::weak_ptr<RecognitionPipeline> weak = weak_from_this();
    std::weak_ptr<SerialQueue> weakQueue = queue_;
    parts_.timer->after(seconds, [weak, weakQueue, item, job = std::move(job)] {
        if (auto queue = weakQueue.lock()) {
            queue->post([weak, item, job] {
                // Checked on the queue and not when the timer fires, so a cancel made by a queue
                // job still works after the timer has fired, as long as this job has not started.
                if (item->isCancelled())
                    return;
                if (auto self = weak.lock())
                    job(*self);
            });
        }
    });
    return item;
}

bool RecognitionPipeline::runOnQueueAndWait(std::function<void(RecognitionPipeline&)> job,
                                            std::chrono::milliseconds timeout, std::stop_token cancellation) {
    // Waiting for a later job from within the queue would block the very thread that must run it,
    // so the job runs directly.
    if (queue_->isCurrent()) {
        job(*this);
        return true;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared with the posted job because a timeout does not withdraw anything: the job may still
    // run, and set the flag, after this call has returned.
    auto completion = std::make_shared<Completion>();
    post(std::move(job));
    // Told by a job that does not hold the pipeline, after the one above has let go of it: an owner
    // that waited and then lets the pipeline go is the last to hold it, and its queues end there.
    queue_->post([completion] {
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
        completion->done.notify_all();
    });
    // A stop request wakes the wait at once.
    std::stop_callback wake(cancellation, [completion] {
        std::lock_guard lock(completion->mutex);
        completion->done.notify_all();
    });
    // Locked only after the stop callback exists. With a stop already requested, the callback runs
    // inside its own constructor and takes this mutex, which would deadlock if it were held.
    // Declared later, the lock is also released first, before the callback's destructor waits for
    // a callback still running.
    std::unique_lock lock(completion->mutex);
    completion->done.wait_for(lock, timeout, [&] { return completion->finished || cancellation.stop_requested(); });
    return completion->finished;
}

bool RecognitionPipeline::waitForQueue(std::chrono::milliseconds timeout) {
    // An empty job is enough, since a serial queue reaches it only after everything posted
    // earlier. Called on the queue itself it returns true at once, with later jobs still waiting.
    return runOnQueueAndWait([](RecognitionPipeline&) {}, timeout);
}

bool RecognitionPipeline::inspect(const std::function<void(const RecognitionPipeline&)>& step,
                                  std::chrono::milliseconds timeout) {
    // The step is copied into the job because it may run after a timeout; whatever it captures by
    // reference must live that long too.
    return runOnQueueAndWait([step](RecognitionPipeline& pipeline) { step(pipeline); }, timeout);
}

bool RecognitionPipeline::inspectMutable(const std::function<void(RecognitionPipeline&)>& step,
                                         std::chrono::milliseconds timeout) {
    return runOnQueueAndWait([step](RecognitionPipeline& pipeline) { step(pipeline); }, timeout);
}

bool RecognitionPipeline::waitForTranslationRuns(std::chrono::milliseconds timeout) {
    std::unique_lock lock(runs_->mutex);
    // The count also includes the engine stop that shutdown() starts, not just translation runs.
    return runs_->ended.wait_for(lock, timeout, [&] { return runs_->running == 0; });
}

bool RecognitionPipeline::debugEnabled() const {
    return parts_.logger && parts_.logger->enabled();
}

void RecognitionPipeline::log(std::string message) const {
    if (debugEnabled())
        parts_.logger->log(std::move(message));
}

std::string RecognitionPipeline::localized(std::string_view key, std::string_view comment) const {
    return parts_.lookup ? parts_.lookup(key, comment) : std::string(key);
}

void RecognitionPipeline::advanceRenderRevision() {
    std::lock_guard lock(renderValidity_->lock);
    // Both copies take the same new number under the lock. After a step from 4 to 5, a task that
    // still carries 4 no longer matches.
    renderRevision_ = ++renderValidity_->revision;
}

std::int64_t RecognitionPipeline::currentRenderRevision() const {
    std::lock_guard lock(renderValidity_->lock);
    return renderValidity_->revision;
}

// ---- shell entry points ----

void RecognitionPipeline::updateViewport(const Rect& captureRect, const std::optional<Rect>& viewport) {
    post([captureRect, viewport](RecognitionPipeline& pipeline) {
        if (pipeline.isShutdown_)
            return;
        if (!(captureRect == pipeline.inputCaptureRect_)) {
            pipeline.inputCaptureRect_ = captureRect;
            // A recognition job carries the generation it started with, so one begun for the old
            // rectangle can be told apart from those that follow.
            ++pipeline.recognitionGeneration_;
        }
        Rect effective = viewport.value_or(captureRect);
        pipeline.lookAhead_.update(effective, captureRect, pipeline.uptime());
        pipeline.viewportRect_ = effective;
        if (captureRect == pipeline.imageCaptureRect_)
            pipeline.updateForegroundDemand();
    });
}

void RecognitionPipeline::setInteractionPaused(bool paused) {
    // Told directly, ahead of the queue, so the cache does not wait for jobs already posted. It
    // also hears repeated calls with the same value, which the job below ignores.
    if (screenCache_)
        screenCache_->setPaused(paused);
    post([paused](RecognitionPipeline& pipeline) {
        if (pipeline.isInteractionPaused_ == paused)
            return;
        pipeline.isInteractionPaused_ = paused;
        if (paused) {
            ++pipeline.recognitionGeneration_;
            pipeline.cancelDeferredRecognition();
            pipeline.cancelForegroundWork();
        }
        pipeline.log(std::string("[pipeline] interactionPaused=") + (paused ? "true" : "false"));
        if (!paused) {
            // Clears the start interval, and the zero fingerprint below turns off the
            // unchanged-frame skip. The finish interval still holds: if recognition ended 0.03 s
            // ago, the next frame waits another 0.05 s.
            pipeline.lastOCRTime_ = -std::numeric_limits<double>::infinity();
            pipeline.lastFrameFingerprint_ = 0;
            pipeline.fastRefreshUntil_ = pipeline.wallTime() + 0.7;
            pipeline.scheduleRetries();
        }
    });
}

void RecognitionPipeline::requestImmediateRecognition() {
    post([](RecognitionPipeline& pipeline) {
        pipeline.log("[pipeline] immediateRecognition requested");
        double now = pipeline.wallTime();
        // Only the first event outside a window lifts the start interval. Further events inside it
        // extend the window but keep the 0.08 s spacing, so a burst of events cannot start a
        // recognition each.
        if (!(now < pipeline.fastRefreshUntil_))
            pipeline.lastOCRTime_ = -std::numeric_limits<double>::infinity();
        pipeline.lastFrameFingerprint_ = 0;
        pipeline.fastRefreshUntil_ = now + 1.2;
    });
}

void RecognitionPipeline::shutdown() {
    frames_->stop();
    if (screenCache_)
        screenCache_->stop();
    std::weak_ptr<RecognitionPipeline> weak = weak_from_this();
    // Reset on the OCR queue, behind recognitions already posted there, so the recogniser is not
    // cleared while one of them is using it.
    ocrQueue_->post([weak] {
        if (auto self = weak.lock())
            self->parts_.regionRecognizer->reset();
    });
    post([](RecognitionPipeline& pipeline) {
        pipeline.isShutdown_ = true;
        pipeline.cancelDeferredRecognition();
        pipeline.cancelForegroundWork();
        if (pipeline.retryWork_)
            pipeline.retryWork_->cancel();
        pipeline.retryWork_ = nullptr;
        // With a new serial, blocks that the ending run still delivers no longer match and are
        // dropped, even if the run notices the stop request late.
        ++pipeline.activeTranslationSerial_;
        if (pipeline.translationTask_)
            pipeline.translationTask_->request_stop();
        pipeline.translationTask_ = nullptr;
        pipeline.imageRenderer_ = nullptr;
        pipeline.parts_.patchReuse->removeAll();
        pipeline.pendingRenderer_ = nullptr;
        pipeline.currentParagraphs_.clear();
        pipeline.stableBlocks_.clear();
        pipeline.publishTranslationState();
        pipeline.advanceRenderRevision();
        pipeline.log("[pipeline] shutdown serial=" + std::to_string(pipeline.activeTranslationSerial_));
        // Stopping the model server may take a moment; it runs beside the queue, counted with the runs
        // so that shutdownAndWait can wait for it.
        std::shared_ptr<RealtimeTranslator> translator = pipeline.translator_;
        std::shared_ptr<RunTracker> runs = pipeline.runs_;
        {
            std::lock_guard lock(runs->mutex);
            // Counted here on the queue and not in the new thread: once the queue wait in
            // shutdownAndWait is over, the count already includes this work, however late the
            // thread starts.
            ++runs->running;
        }
        std::thread([translator, runs] {
            // An exception leaving a thread's function would end the process; catching it also
            // makes sure the count below is taken back and waiters wake up.
            try {
                if (translator)
                    translator->stopEmbeddedEngine();
            } catch (...) {
            }
            std::lock_guard lock(runs->mutex);
            --runs->running;
            runs->ended.notify_all();
        }).detach();
    });
}

bool RecognitionPipeline::shutdownAndWait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        // All waits share one deadline: if the queue takes 2 s of 5 s, the cache gets the
        // remaining 3 s. Past the deadline the result is held at zero.
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    shutdown();
    // The queue comes first because its shutdown job adds the engine stop to the run count. The
    // later waits stand to the left of "&&", so they are still made after an earlier one timed
    // out.
    bool finished = waitForQueue(left());
    if (screenCache_)
        finished = screenCache_->waitUntilStopped(left()) && finished;
    finished = waitForTranslationRuns(left()) && finished;
    return finished;
}

// ---- frame intake ----

void RecognitionPipeline::cancelDeferredRecognition() {
    if (deferredRecognition_)
        deferredRecognition_->cancel();
    deferredRecognition_ = nullptr;
    deferredFrame_.reset();
}

void RecognitionPipeline::cancelForegroundWork() {
    if (foregroundWork_)
        foregroundWork_->cancel();
    foregroundWork_ = nullptr;
    foregroundDemand_.clear();
}

void RecognitionPipeline::takeDeferredFrame() {
    if (!deferredFrame_)
        return;
    Frame frame = std::move(*deferredFrame_);
    // Emptied before handleFrame runs, because that call may defer the frame again; resetting
    // afterwards would throw it away.
    deferredFrame_.reset();
    handleFrame(std::move(frame));
}

void RecognitionPipeline::deferFrame(Frame frame, double wait) {
    // The newest frame replaces the waiting one while the armed timer stays, so a steady stream of
    // frames cannot keep pushing recognition back.
    deferredFrame_ = std::move(frame);
    if (deferredRecognition_)
        return; // the timer already armed keeps its time
    deferredRecognition_ = postAfter(wait, [](RecognitionPipeline& pipeline) {
        // Cleared first so that handleFrame, called through the next line, can arm a new timer if
        // it is still too early.
        pipeline.deferredRecognition_ = nullptr;
        pipeline.takeDeferredFrame();
    });
}

void RecognitionPipeline::handleFrame(Frame frame) {
    if (isShutdown_ || isInteractionPaused_)
        return;
    if (isRecognizing_) {
        deferredFrame_ = std::move(frame); // picked up when the running recognition finishes
        return;
    }
    double now = wallTime();
    bool fastRefresh = now < fastRefreshUntil_;
    double startInterval = fastRefresh ? eventOCRInterval : minimumOCRInterval;
    // Outside a fast-refresh window the pause after a recognition grows with its cost, up to a
    // limit: 0.4 s of work gives 0.2 s of rest, 1 s gives 0.35 s.
    double finishInterval = fastRefresh ? eventOCRInterval : std::min(lastOCRDuration_ * 0.5, 0.35);
    // Both intervals must have passed, so the longer remainder counts. Started 0.3 s ago, finished
    // 0.05 s ago, with a last duration of 0.25 s: the start gives -0.08, the finish 0.075, so the
    // frame waits 0.075 s. Before the first run both times are minus infinity and nothing waits.
    double wait = std::max(startInterval - (now - lastOCRTime_), finishInterval - (now - lastOCRFinished_));
    if (wait > 0) {
        deferFrame(std::move(frame), wait);
        return;
    }

    cancelDeferredRecognition();
    isRecognizing_ = true;
    // Set before the fingerprint comparison, so unchanged frames are throttled as well and hashing
    // does not run for every captured frame.
    lastOCRTime_ = now;
    ++recognitionRunCounter_;
    double startTime = now;
    double fingerprintStart = wallTime();

    std::uint64_t previousFingerprint = lastFrameFingerprint_;
    Rect previousCaptureRect = lastFingerprintCaptureRect_;
    lastFingerprintCaptureRect_ = frame.captureRect;
    lastFrameFingerprint_ = frame.buffer ? frameFingerprint(*frame.buffer) : 0;
    std::int64_t fingerprintMilliseconds = traceMilliseconds(wallTime() - fingerprintStart);

    // Zero means no pixels or a deliberate reset, so it never counts as a match. The rectangle is
    // compared too, because the same pixels at another screen position need new results.
    if (previousFingerprint != 0 && previousFingerprint == lastFrameFingerprint_ &&
        previousCaptureRect == frame.captureRect) {
        ++skippedUnchangedFrameCount_;
        if (debugEnabled() && (skippedUnchangedFrameCount_ == 1 || skippedUnchangedFrameCount_ % 20 == 0)) {
            log("[scan] run=" + std::to_string(recognitionRunCounter_) +
                " source=shared_image_recognition phase=frame_unchanged_skip capture=" +
                debugRectDescription(frame.captureRect) + " fingerprint=" + hexFingerprint(lastFrameFingerprint_) +
                " skipped=" + std::to_string(skippedUnchangedFrameCount_) +
                " ms(fingerprint=" + std::to_string(fingerprintMilliseconds) +
                ",total=" + std::to_string(traceMilliseconds(wallTime() - startTime)) + ")");
        }
        // No recognition follows to release the flag. Left set, it would make handleFrame park
        // every later frame, and it must be clear before a deferred frame is taken.
        isRecognizing_ = false;
        takeDeferredFrame();
        return;
    }

    skippedUnchangedFrameCount_ = 0;
    RecognitionJob job{std::move(frame), recognitionGeneration_, recognitionRunCounter_,
                       startTime,        lastFrameFingerprint_,  fingerprintMilliseconds};
    // Unlike timers, this job holds the pipeline strongly, so the last reference may go away on
    // the OCR queue; the destructor checks that queue for this reason.
    ocrQueue_->post(
        [self = shared_from_this(), job = std::move(job)]() mutable { self->recognizeFrame(std::move(job)); });
}

void RecognitionPipeline::handleMotion(Point motion, Rect captureRect) {
    if (isShutdown_ || isInteractionPaused_)
        return;
    // Uses the same steady clock as updateViewport, so the look-ahead sees viewport changes and
    // motion on one time line.
    lookAhead_.contentMoved(motion, captureRect, uptime());
}

} // namespace norvale
