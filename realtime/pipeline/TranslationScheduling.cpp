// When a translation run starts, which paragraph it translates next (visible first, then the way the
// reader moves), and when a run busy outside the view is interrupted for the visible paragraphs.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "common/text/TextUtilities.h"
#include "realtime/pipeline/StableBlocks.h"
#include "realtime/pipeline/UsableTranslation.h"
#include "realtime/services/DebugLogger.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace norvale {

namespace {

// Buckets of the priority score: they dominate any distance on a screen.
constexpr double lookAheadBucket = 1'000'000;
constexpr double nearBucket = 2'000'000;
constexpr double farBucket = 3'000'000;
// Points added to each side of the viewport to decide which paragraphs outside it still count as
// near.
constexpr double nearMargin = 180;

bool overlaps(const Rect& first, const Rect& second) {
    return !first.intersected(second).isEmpty();
}

// On each axis at most one of the two differences is positive, and 0.0 stands in when the spans
// overlap. A rectangle 30 points to the right of the view and 40 points below it is 50 away; one
// that overlaps the view is 0 away.
double gapBetween(const Rect& rect, const Rect& view) {
    double dx = std::max({view.minX() - rect.maxX(), rect.minX() - view.maxX(), 0.0});
    double dy = std::max({view.minY() - rect.maxY(), rect.minY() - view.maxY(), 0.0});
    return std::hypot(dx, dy);
}

// An empty result is how the run recognises that a paragraph got no usable translation.
std::set<std::string> usableSources(const std::vector<TranslationBlock>& blocks) {
    std::set<std::string> sources;
    for (const TranslationBlock& block : blocks) {
        if (hasUsableTranslation(block))
            sources.insert(block.sourceText);
    }
    return sources;
}

// Calls `provide` on the main thread and waits for its answer, at most `timeout` and not past a stop.
std::optional<TranslationContext> contextFromMain(const std::function<void(std::function<void()>)>& runOnMain,
                                                  const std::function<std::optional<TranslationContext>()>& provide,
                                                  std::stop_token stop) {
    if (!provide)
        return std::nullopt;
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any ready;
        bool done = false;
        std::optional<TranslationContext> context;
    };
    // Shared with the main-thread job, which may run after the wait has ended and still needs the
    // mutex and the condition.
    auto answer = std::make_shared<Answer>();
    runOnMain([answer, provide] {
        // Called before the lock is taken, so a slow provider cannot keep the waiting thread from
        // leaving on a timeout or stop.
        std::optional<TranslationContext> context = provide();
        std::lock_guard lock(answer->mutex);
        answer->context = std::move(context);
        answer->done = true;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->ready.wait_for(lock, stop, std::chrono::seconds(5), [&] { return answer->done; });
    // Still under the lock, so a late job cannot write the context while it is being copied. A
    // timeout, a stop and a provider without an answer all give nullopt.
    return answer->done ? answer->context : std::nullopt;
}

} // namespace

// ---- scheduling, on the queue ----

void RecognitionPipeline::startTranslation(const std::vector<OCRParagraph>& paragraphs, const std::string& digest,
                                           bool isUrgent) {
    if (isShutdown_)
        return;
    // A waiting retry is dropped because this call looks at the work afresh; finishTranslation
    // schedules retries again.
    if (retryWork_)
        retryWork_->cancel();
    retryWork_ = nullptr;
    stableBlocks_ = matchStableBlocks(stableBlocks_, paragraphs);
    publishTranslationState();
    storeRenderedPatches(renderPatches(stableBlocks_));
    // A run in progress is not restarted, since it asks for its next paragraph each time round.
    // The new paragraphs can only make it worth interrupting.
    if (translationRunning_) {
        updateForegroundDemand();
        return;
    }
    if (isInteractionPaused_)
        return;
    translationRunning_ = true;
    publishTranslationState();
    // Identifies this run: later jobs on the queue compare their serial with it and do nothing
    // once a newer run has started.
    std::int64_t serial = ++activeTranslationSerial_;
    advanceRenderRevision();

    double delay = 0;
    if (!isUrgent) {
        double now = uptime();
        std::optional<double>& lastChange = translationScheduling_.lastChange;
        // Changes in quick succession wait longer. Non-urgent starts at 10.0, 10.3 and 10.9
        // seconds get delays of 0.08, 0.25 and 0.08; an urgent start gets 0 and leaves lastChange
        // alone.
        delay = lastChange && now - *lastChange < 0.5 ? 0.25 : 0.08;
        lastChange = now;
    }
    log("[translate] queued serial=" + std::to_string(serial) + " digest=" + digest.substr(0, 10) +
        " paragraphs=" + std::to_string(paragraphs.size()));

    auto task = std::make_shared<std::stop_source>();
    translationTask_ = task;
    {
        std::lock_guard lock(runs_->mutex);
        // Counted before the thread exists, so that nobody waiting on the count can miss a run
        // that is about to begin.
        ++runs_->running;
    }
    // The thread is detached, so it holds its own references to the pipeline and to the run count;
    // the count must outlive the pipeline reference released below.
    std::thread([self = shared_from_this(), runs = runs_, serial, paragraphs, delay,
                 stop = task->get_token()]() mutable {
        self->runTranslation(serial, std::move(paragraphs), delay, stop);
        self.reset(); // the run held the pipeline; let it go before reporting the end
        std::lock_guard lock(runs->mutex);
        --runs->running;
        runs->ended.notify_all();
    }).detach();
}

// ---- the run, on its own thread ----

void RecognitionPipeline::runTranslation(std::int64_t serial, std::vector<OCRParagraph> paragraphs, double delay,
                                         std::stop_token stop) {
    constexpr auto queueWait = std::chrono::seconds(10);
    std::optional<TranslationContext> context = contextFromMain(parts_.runOnMain, translationContextProvider_, stop);

    std::vector<TranslationBlock> cached;
    try {
        // Looked up before the start delay, so translations already known do not wait for it. A
        // failed lookup counts as nothing cached.
        cached = translator_->cachedBlocks(paragraphs, context, stop);
    } catch (...) {
        cached.clear();
    }
    if (!cached.empty() && !stop.stop_requested()) {
        // Collected first, because the next statement moves the blocks away.
        std::set<std::string> completed = usableSources(cached);
        apply(std::move(cached), serial, std::move(completed), stop);
    }

    bool noMoreWork = false;
    std::int64_t characters = 0;
    if (waitUnlessStopped(delay, stop)) {
        while (true) {
            // The jobs own what they touch: a stop or a timeout ends the wait, not the queued job.
            auto batch = std::make_shared<std::optional<std::pair<std::vector<OCRParagraph>, OCRParagraph>>>();
            bool answered = runOnQueueAndWait(
                [batch, serial](RecognitionPipeline& pipeline) { *batch = pipeline.nextTranslationBatch(serial); },
                queueWait, stop);
            if (!answered || !*batch) {
                // True when the queue answered but offered no paragraph, false when the wait ended
                // without an answer; the usage report below depends on the difference.
                noMoreWork = answered;
                break;
            }
            const auto& [current, chosen] = **batch;
            auto found = std::find(current.begin(), current.end(), chosen);
            if (found == current.end()) {
                noMoreWork = true;
                break;
            }
            // Ids are built from the whole current list and picked by position, although only the
            // chosen paragraph is sent to the translator.
            std::vector<std::string> ids = translationBlockIDs(current);
            std::string id = ids[static_cast<std::size_t>(found - current.begin())];

            std::vector<TranslationBlock> blocks;
            try {
                blocks = translator_->translateRealtime({chosen}, {id}, context, *this, serial, stop);
            } catch (...) {
                blocks.clear(); // an engine failure counts as an unusable result
            }
            // Leaving here discards the result and records no failure, so an interruption does not
            // count against the paragraph.
            if (stop.stop_requested())
                break;
            std::set<std::string> completed = usableSources(blocks);
            bool usable = !completed.empty();
            apply(std::move(blocks), serial, std::move(completed), stop);
            // Counts source graphemes of usable engine results only; cached blocks add nothing.
            if (usable)
                characters += static_cast<std::int64_t>(graphemeCount(chosen.text));
            runOnQueueAndWait(
                [serial, usable, translated = chosen](RecognitionPipeline& pipeline) {
                    pipeline.recordTranslationFailure(serial, usable, translated);
                },
                queueWait, stop);
            if (stop.stop_requested())
                break;
        }
    }

    // At most one report per run, and only when the loop ended for lack of work; a stopped run
    // reports nothing.
    if (noMoreWork && characters >= 1 && !stop.stop_requested() && parts_.recordUsage)
        parts_.runOnMain([record = parts_.recordUsage, characters] { record(characters); });
    // Reached however the loop ended. Without it translationRunning_ would stay set and
    // startTranslation would never begin another run.
    post([serial](RecognitionPipeline& pipeline) { pipeline.finishTranslation(serial); });
}

bool RecognitionPipeline::waitUnlessStopped(double seconds, std::stop_token stop) {
    // Written as a negation so that a NaN delay skips the timer too, like zero and negative ones.
    if (!(seconds > 0))
        return !stop.stop_requested();
    struct Wake {
        std::mutex mutex;
        std::condition_variable_any fired;
        bool done = false;
    };
    // Shared with the timer callback, which can still fire after a stop has ended the wait.
    auto wake = std::make_shared<Wake>();
    parts_.timer->after(seconds, [wake] {
        std::lock_guard lock(wake->mutex);
        wake->done = true;
        wake->fired.notify_all();
    });
    std::unique_lock lock(wake->mutex);
    // The 60 seconds only guard against a timer that does not fire; the function then returns
    // false, as it does for a stop.
    wake->fired.wait_for(lock, stop, std::chrono::seconds(60), [&] { return wake->done; });
    return wake->done && !stop.stop_requested();
}

void RecognitionPipeline::finishTranslation(std::int64_t serial) {
    // A run that has been superseded must not clear the state of its successor.
    if (serial != activeTranslationSerial_)
        return;
    isPreemptingTranslation_ = false;
    activeTranslationSource_.reset();
    cancelForegroundWork();
    // Cleared before retries are scheduled and the state is published, so both find the pipeline
    // idle.
    translationRunning_ = false;
    translationTask_ = nullptr;
    scheduleRetries();
    publishTranslationState();
}

// ---- choosing the next paragraph, on the queue ----

std::optional<std::pair<std::vector<OCRParagraph>, OCRParagraph>>
RecognitionPipeline::nextTranslationBatch(std::int64_t serial) {
    // Returning nothing ends the run's loop, which is how a pause or a pre-emption takes effect
    // between two paragraphs.
    if (isShutdown_ || isInteractionPaused_ || isPreemptingTranslation_ || serial != activeTranslationSerial_)
        return std::nullopt;
    double now = uptime();
    std::optional<Rect> lookAheadRect = lookAhead_.band(now);

    std::vector<OCRParagraph> candidates;
    for (OCRParagraph& paragraph : pendingParagraphs()) {
        auto retry = translationRetries_.find(paragraph.text);
        // A paragraph without a retry record is ready at once; one with a record is passed over
        // until its readyAt.
        double readyAt = retry == translationRetries_.end() ? 0 : retry->second.readyAt;
        if (now >= readyAt)
            candidates.push_back(std::move(paragraph));
    }
    // The pointer stays valid because candidates no longer grows. The comparison is strict, so the
    // earlier paragraph wins a tie.
    const OCRParagraph* best = candidates.empty() ? nullptr : &candidates.front();
    for (const OCRParagraph& candidate : candidates) {
        if (isHigherTranslationPriority(candidate, *best, lookAheadRect))
            best = &candidate;
    }
    // Set before the demand is updated, which compares the visible paragraphs with this source.
    // With no source the demand is empty and a scheduled check is cancelled.
    if (best)
        activeTranslationSource_ = best->text;
    else
        activeTranslationSource_.reset();
    updateForegroundDemand();
    if (!best)
        return std::nullopt;
    // The list is copied along with the choice, so the run's thread can derive ids without
    // touching state owned by the queue.
    return std::make_pair(currentParagraphs_, *best);
}

// Bounding boxes are fractions of the capture rectangle. With a capture at x 100 and 800 wide, a
// box at x 0.25 and 0.5 wide lands at x 300, 400 wide.
Rect RecognitionPipeline::screenRect(const OCRParagraph& paragraph) const {
    const Rect& box = paragraph.boundingBox;
    const Rect& capture = imageCaptureRect_;
    return {capture.minX() + box.minX() * capture.width, capture.minY() + box.minY() * capture.height,
            box.width * capture.width, box.height * capture.height};
}

bool RecognitionPipeline::isVisible(const OCRParagraph& paragraph) const {
    return overlaps(screenRect(paragraph), viewportRect_);
}

bool RecognitionPipeline::isHigherTranslationPriority(const OCRParagraph& candidate, const OCRParagraph& best,
                                                      const std::optional<Rect>& lookAheadRect) const {
    auto attempts = [&](const OCRParagraph& paragraph) -> std::int64_t {
        auto retry = translationRetries_.find(paragraph.text);
        return retry == translationRetries_.end() ? 0 : retry->second.attempts;
    };
    std::int64_t candidateAttempts = attempts(candidate);
    std::int64_t bestAttempts = attempts(best);
    // Attempts outrank position, so a visible paragraph that keeps failing waits behind an untried
    // one far away and cannot hold up the rest.
    if (candidateAttempts != bestAttempts)
        return candidateAttempts < bestAttempts;
    auto score = [&](const OCRParagraph& paragraph) {
        Rect rect = screenRect(paragraph);
        const Rect& view = viewportRect_;
        double bucket = farBucket;
        if (overlaps(rect, view))
            bucket = 0;
        else if (lookAheadRect && overlaps(rect, *lookAheadRect))
            bucket = lookAheadBucket;
        else if (overlaps(rect, view.insetBy(-nearMargin, -nearMargin)))
            bucket = nearBucket;
        // A paragraph 50 points below the view and inside the look-ahead band scores 1,000,050,
        // ahead of one 30 points above it at 2,000,030. Visible paragraphs all score 0, so list
        // order decides among them.
        return bucket + gapBetween(rect, view);
    };
    return score(candidate) < score(best);
}

// ---- foreground pre-emption, on the queue ----

std::set<std::string> RecognitionPipeline::currentForegroundDemand() const {
    if (!translationRunning_ || isPreemptingTranslation_ || isShutdown_ || isInteractionPaused_ ||
        !activeTranslationSource_)
        return {};
    std::vector<const OCRParagraph*> visible;
    for (const OCRParagraph& paragraph : currentParagraphs_) {
        if (isVisible(paragraph)) {
            if (paragraph.text == *activeTranslationSource_)
                return {}; // the run already works on the visible part
            visible.push_back(&paragraph);
        }
    }
    std::set<std::string> demand;
    for (const OCRParagraph* paragraph : visible) {
        // A paragraph with a retry record or a final translation is no reason to interrupt the
        // run.
        if (!translationRetries_.contains(paragraph->text) && !finalSources_.contains(paragraph->text))
            demand.insert(paragraph->text);
    }
    return demand;
}

void RecognitionPipeline::updateForegroundDemand() {
    std::set<std::string> demand = currentForegroundDemand();
    if (demand.empty()) {
        cancelForegroundWork();
        return;
    }
    // Rescheduling for an unchanged demand would push the check back on each call, and it might
    // never run.
    if (demand == foregroundDemand_)
        return; // the check for it is already scheduled
    cancelForegroundWork();
    foregroundDemand_ = demand;
    // Waits at least 0.14 seconds and keeps pre-emptions 0.45 seconds apart: 0.1 seconds after the
    // last one the delay is 0.35, and 0.4 seconds after it 0.14.
    double delay = std::max(lastPreemption_ + 0.45 - uptime(), 0.14);
    std::int64_t serial = activeTranslationSerial_;
    foregroundWork_ = postAfter(
        delay, [serial, demand](RecognitionPipeline& pipeline) { pipeline.preemptForeground(serial, demand); });
}

void RecognitionPipeline::preemptForeground(std::int64_t serial, const std::set<std::string>& demand) {
    // The demand must be exactly what it was when the check was scheduled; if the reader has moved
    // on, nothing is interrupted.
    if (serial != activeTranslationSerial_ || currentForegroundDemand() != demand || !activeTranslationSource_)
        return;
    std::string active = *activeTranslationSource_;
    cancelForegroundWork();
    // Stays set until finishTranslation. Meanwhile the run gets no further paragraph and the
    // demand reads as empty, so a second pre-emption cannot start.
    isPreemptingTranslation_ = true;
    lastPreemption_ = uptime();
    // The interrupted source loses its block unless it is already final, so a partial translation
    // does not remain as a stable one.
    if (!finalSources_.contains(active))
        std::erase_if(stableBlocks_, [&](const TranslationBlock& block) { return block.sourceText == active; });
    if (screenCache_)
        screenCache_->discardProvisional({active});
    // This only asks the run to stop; its thread leaves the loop and then posts finishTranslation.
    if (translationTask_)
        translationTask_->request_stop();
    publishTranslationState();
    log("[translate] foreground_preempt serial=" + std::to_string(serial) +
        " pending=" + std::to_string(demand.size()));
}

} // namespace norvale
