// Applying translated blocks, the retry state per source text, the retry timer, and publishing the
// progress and the still-pending regions to the overlay model.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "realtime/pipeline/StableBlocks.h"
#include "realtime/pipeline/UsableTranslation.h"
#include "realtime/services/DebugLogger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvale {

namespace {

// A paragraph is translated when a usable block of its text sits exactly on its box.
bool hasTranslatedBlock(const std::vector<TranslationBlock>& blocks, const OCRParagraph& paragraph, bool sameKind) {
    // Exact rectangle equality works because matchStableBlocks gives each kept block its
    // paragraph's own box.
    return std::any_of(blocks.begin(), blocks.end(), [&](const TranslationBlock& block) {
        return hasUsableTranslation(block) && block.sourceText == paragraph.text &&
               (!sameKind || block.kind == paragraph.kind) && block.normalizedRect == paragraph.boundingBox;
    });
}

} // namespace

// Runs the change on the pipeline's queue and waits up to ten seconds for it. The token is checked
// only before queuing; a job that runs late is held back by the serial and state checks in
// applyOnQueue.
void RecognitionPipeline::apply(std::vector<TranslationBlock> blocks, std::int64_t serial,
                                std::set<std::string> completedSources, std::stop_token cancellation) {
    if (cancellation.stop_requested())
        return;
    // The job owns what it reads: after a timeout it may still run.
    runOnQueueAndWait([blocks = std::move(blocks), serial, completedSources = std::move(completedSources)](
                          RecognitionPipeline& pipeline) { pipeline.applyOnQueue(blocks, serial, completedSources); },
                      std::chrono::seconds(10));
}

void RecognitionPipeline::applyOnQueue(const std::vector<TranslationBlock>& blocks, std::int64_t serial,
                                       const std::set<std::string>& completedSources) {
    if (serial != activeTranslationSerial_ || isShutdown_ || isPreemptingTranslation_)
        return;
    std::set<std::string> onScreen;
    for (const OCRParagraph& paragraph : currentParagraphs_)
        onScreen.insert(paragraph.text);
    // Pruning comes before the insertion, so a source completed by this call stays final until the
    // next accepted call even if its text has left the screen.
    std::erase_if(finalSources_, [&](const std::string& source) { return !onScreen.contains(source); });
    finalSources_.insert(completedSources.begin(), completedSources.end());

    std::set<std::string> failedSources;
    std::set<std::string> ids;
    for (const TranslationBlock& block : blocks) {
        if (!hasUsableTranslation(block))
            failedSources.insert(block.sourceText);
        ids.insert(block.id);
    }
    if (!failedSources.empty() && screenCache_)
        screenCache_->discardProvisional(failedSources);

    std::vector<TranslationBlock> merged;
    // An old block survives unless a new one reuses its id or its source text just failed. With
    // old blocks a "Save" and b "Open", a usable new a and an unusable c for "Open" leave only the
    // new a.
    for (const TranslationBlock& block : stableBlocks_) {
        if (!ids.contains(block.id) && !failedSources.contains(block.sourceText))
            merged.push_back(block);
    }
    for (const TranslationBlock& block : blocks) {
        if (hasUsableTranslation(block))
            merged.push_back(block);
    }
    // Surviving old blocks precede the new ones, so they choose first among paragraphs with the
    // same text. Matching against the current paragraphs also drops results for text that is gone.
    stableBlocks_ = matchStableBlocks(merged, currentParagraphs_);
    storeRenderedPatches(renderPatches(stableBlocks_));
    publishTranslationState();
}

// Lists the paragraphs still needing work. A translation that is in place but not yet final keeps
// its paragraph in the list, as does a block of another kind.
std::vector<OCRParagraph> RecognitionPipeline::pendingParagraphs() const {
    std::vector<OCRParagraph> pending;
    for (const OCRParagraph& paragraph : currentParagraphs_) {
        auto retry = translationRetries_.find(paragraph.text);
        if (retry != translationRetries_.end() && retry->second.attempts > 2)
            continue; // given up after three failures
        if (finalSources_.contains(paragraph.text) && hasTranslatedBlock(stableBlocks_, paragraph, true))
            continue;
        pending.push_back(paragraph);
    }
    return pending;
}

// Closes the attempt for one paragraph, successful or not: a usable result clears the retry entry,
// a failure raises its count and sets the next allowed time. An outdated serial changes nothing.
void RecognitionPipeline::recordTranslationFailure(std::int64_t serial, bool usable, const OCRParagraph& paragraph) {
    if (serial != activeTranslationSerial_ || isPreemptingTranslation_)
        return;
    activeTranslationSource_.reset();
    cancelForegroundWork();
    if (usable) {
        translationRetries_.erase(paragraph.text);
        return;
    }
    bool onScreen = std::any_of(currentParagraphs_.begin(), currentParagraphs_.end(),
                                [&](const OCRParagraph& current) { return current.text == paragraph.text; });
    if (!onScreen)
        return;
    auto retry = translationRetries_.find(paragraph.text);
    std::int64_t attempts = retry == translationRetries_.end() ? 0 : retry->second.attempts;
    // The delay doubles with each earlier failure: 1, 2, then 4 seconds for counts 0, 1 and 2,
    // with 30 as the ceiling. The third failure raises the count to 3, which pendingParagraphs
    // treats as given up.
    double delay = std::min(std::pow(2.0, static_cast<double>(std::min<std::int64_t>(attempts, 62))), 30.0);
    translationRetries_[paragraph.text] = {attempts + 1, uptime() + delay};
    if (debugEnabled()) {
        char delayText[32];
        std::snprintf(delayText, sizeof delayText, "%.1f", delay);
        log("[translate] retry_state serial=" + std::to_string(serial) + " attempt=" + std::to_string(attempts + 1) +
            " exhausted=" + (attempts + 1 >= 3 ? "true" : "false") + " delay=" + delayText);
    }
}

void RecognitionPipeline::scheduleRetries() {
    if (retryWork_)
        retryWork_->cancel();
    // Cleared before the early returns because publishTranslationState reads this pointer to
    // decide whether pending regions are shown.
    retryWork_ = nullptr;
    if (translationRunning_ || isShutdown_ || isInteractionPaused_)
        return;
    std::vector<OCRParagraph> pending = pendingParagraphs();
    if (pending.empty()) {
        publishTranslationState();
        return;
    }
    double now = uptime();
    double earliest = std::numeric_limits<double>::infinity();
    for (const OCRParagraph& paragraph : pending) {
        auto retry = translationRetries_.find(paragraph.text);
        // A paragraph without a retry entry is due at once. If all have entries, the soonest
        // decides: at time 100, ready times 101 and 103 give a one-second timer.
        earliest = std::min(earliest, retry == translationRetries_.end() ? now : retry->second.readyAt);
    }
    if (now >= earliest) {
        startTranslation(currentParagraphs_, lastContentDigest_, true);
        return;
    }
    std::int64_t serial = activeTranslationSerial_;
    // The timer only re-enters this method, which checks the state afresh. A changed serial means
    // another translation has taken over, so the callback does nothing.
    retryWork_ = postAfter(earliest - now, [serial](RecognitionPipeline& pipeline) {
        if (serial == pipeline.activeTranslationSerial_)
            pipeline.scheduleRetries();
    });
    publishTranslationState();
}

void RecognitionPipeline::publishTranslationState() {
    std::int64_t completedCount = 0;
    for (const TranslationBlock& block : stableBlocks_) {
        if (hasUsableTranslation(block) && finalSources_.contains(block.sourceText))
            ++completedCount;
    }
    std::int64_t exhausted = 0;
    std::vector<Rect> pendingRects;
    bool showPending = translationRunning_ || retryWork_ != nullptr;
    for (const OCRParagraph& paragraph : currentParagraphs_) {
        auto retry = translationRetries_.find(paragraph.text);
        bool givenUp = retry != translationRetries_.end() && retry->second.attempts > 2;
        if (givenUp)
            ++exhausted;
        // Any usable block on the box hides the pending mark, even a provisional one or one of
        // another kind, so this test is looser than the one in pendingParagraphs.
        if (!showPending || givenUp || hasTranslatedBlock(stableBlocks_, paragraph, false))
            continue;
        if (paragraph.lineRects.empty())
            pendingRects.push_back(paragraph.boundingBox);
        else
            pendingRects.insert(pendingRects.end(), paragraph.lineRects.begin(), paragraph.lineRects.end());
    }
    // Given-up paragraphs leave the total, so progress can still finish: five paragraphs with one
    // given up and three completed show 3 of 4. The cap keeps the completed count from exceeding
    // that total.
    std::int64_t remaining = static_cast<std::int64_t>(currentParagraphs_.size()) - exhausted;
    RealtimeTranslationProgress progress{remaining < 0 ? 0 : std::min(completedCount, remaining),
                                         std::max<std::int64_t>(remaining, 0)};
    RealtimePendingRegions regions{std::move(pendingRects), imageCaptureRect_};
    OverlayModel* model = &model_;
    // The job carries values and the model's address rather than the pipeline, and assigns only
    // what differs, leaving unchanged model values untouched.
    parts_.runOnMain([model, progress, regions = std::move(regions)]() mutable {
        if (!(model->translationProgress.get() == progress))
            model->translationProgress = progress;
        if (!(model->pendingTranslationRegions.get() == regions))
            model->pendingTranslationRegions = std::move(regions);
    });
}

} // namespace norvale
