// Recognising a frame on the OCR queue and deciding, on the pipeline queue, what the overlay shows next:
// a status, re-placed translations, or a new translation run. Also the patch rendering with reuse.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "common/digest/Sha256.h"
#include "realtime/pipeline/ContentDigest.h"
#include "realtime/pipeline/StableBlocks.h"
#include "realtime/pipeline/TraceNumbers.h"
#include "realtime/pipeline/TranslatableTextFilter.h"
#include "realtime/services/DebugLogger.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>

namespace norvale {

// Turns one captured frame into what the overlay shows. The OCR queue reads the text and extracts
// paragraphs, then posts the outcome to the pipeline queue, which drops it if the pipeline has
// shut down, been paused or moved to another generation. A usable outcome is reduced to digests
// and compared with those of the previous page: a page with nothing to translate resets the
// presentation, the same texts only have their translations re-placed, and new texts start a
// translation run. Patches are reused where possible, and a renderer is built only when a block
// needs one.
struct RecognitionPipeline::RecognitionOutcome {
    std::optional<std::string> error; // set for a failed recognition
    std::vector<OCRLine> lines;
    std::shared_ptr<const PixelImage> image; // the frame as an image; null when it could not be made
    // At most maximumParagraphs; stays empty when there are no lines or no image.
    std::vector<TextParagraph> paragraphs;
};

namespace {

// The order of the signatures counts here, unlike in contentDigest, which sorts. The same
// paragraphs listed in another order therefore give a new layout digest but the same content
// digest.
std::string joinedDigest(const std::vector<std::string>& signatures) {
    std::string text;
    for (std::size_t index = 0; index < signatures.size(); ++index) {
        if (index > 0)
            text.push_back('\n');
        text += signatures[index];
    }
    return sha256Hex(text);
}

// An empty list always gives the same digest, so consecutive frames without text count as one
// page.
std::string textsDigest(const std::vector<OCRText>& texts) {
    std::vector<std::string> signatures;
    for (const OCRText& text : texts)
        signatures.push_back(lineLayoutSignature(text));
    return joinedDigest(signatures);
}

std::string layoutDigest(const std::vector<OCRParagraph>& paragraphs) {
    std::vector<std::string> signatures;
    for (const OCRParagraph& paragraph : paragraphs)
        signatures.push_back(paragraphLayoutSignature(paragraph));
    return joinedDigest(signatures);
}

std::string prefix10(const std::string& digest) {
    return digest.substr(0, 10);
}

} // namespace

// ---- recognition, on the OCR queue ----

void RecognitionPipeline::recognizeFrame(RecognitionJob job) {
    auto outcome = std::make_shared<RecognitionOutcome>();
    const double dequeued = wallTime();
    // Starts at the dequeue time, so if process throws, the timing line shows no region time and
    // puts the whole span under paragraphs.
    double recognised = dequeued;
    std::string regionsText;
    std::string fullPassReason;
    try {
        FrameTextRecognition::Result result =
            parts_.regionRecognizer->process(job.frame.buffer, job.generation, job.frame.captureRect);
        recognised = wallTime();
        fullPassReason = result.fullPassReason;
        if (debugEnabled()) {
            for (const Rect& region : result.regions)
                regionsText += " [" + debugRectDescription(region) + "]";
            double area = 0;
            for (const Rect& region : result.regions)
                area += std::fabs(region.width * region.height);
            // Two regions of 0.5 by 0.25 and 0.5 by 0.5 add up to 0.375, logged as 37. Overlapping
            // regions are counted twice.
            double percent = std::trunc(area * 100); // the recognised share of the frame
            // The range test comes before the cast because casting a NaN or an out-of-range double
            // to an integer is undefined; such values are logged as 0.
            std::int64_t areaPercent = percent >= 0 && percent < 1e15 ? static_cast<std::int64_t>(percent) : 0;
            log("[scan] run=" + std::to_string(job.run) + " phase=ocr_regions count=" +
                std::to_string(result.regions.size()) + " area=" + std::to_string(areaPercent) +
                " reused_lines=" + std::to_string(result.reusedLines) + " moved=" + (result.moved ? "true" : "false"));
        }
        outcome->lines = std::move(result.lines);
        if (!outcome->lines.empty()) {
            // A missing buffer or a failed conversion leaves the image null while the lines stay,
            // a case handleRecognitionResult answers by leaving the page as it is.
            if (std::optional<PixelImage> image = job.frame.buffer ? rgbaImage(*job.frame.buffer) : std::nullopt) {
                outcome->image = std::make_shared<const PixelImage>(std::move(*image));
                if (parts_.extractParagraphs)
                    outcome->paragraphs = parts_.extractParagraphs(outcome->lines, *outcome->image, maximumParagraphs);
                if (outcome->paragraphs.size() > maximumParagraphs)
                    outcome->paragraphs.resize(maximumParagraphs);
            }
        }
        // Reached for frames without lines or paragraphs too, with an empty list, but not when an
        // earlier step threw. An exception from here also turns the frame into an error.
        parts_.regionRecognizer->commit(outcome->paragraphs);
    } catch (const std::exception& error) {
        *outcome = {};
        // Set after the reset, which would clear it. The reset discards half-filled results, so a
        // failed outcome carries nothing but its error.
        outcome->error = error.what();
    } catch (...) {
        *outcome = {};
        // Catching everything lets the post below still run; without it completeRecognition would
        // not clear isRecognizing_ for this job.
        outcome->error = "unknown error";
    }
    // Counts from the job's start, so it includes the wait for the queue. With start 10.0,
    // dequeued 10.1, regions read at 10.4 and end 10.5, the duration is 0.5 and splits into 0.1,
    // 0.3 and 0.1.
    double duration = wallTime() - job.startTime;
    // Where the recognition's time went: waiting for the OCR queue, reading the regions (listed), and
    // extracting the paragraphs.
    if (debugEnabled())
        log("[scan] run=" + std::to_string(job.run) +
            " phase=ocr_timing ms(wait=" + std::to_string(traceMilliseconds(dequeued - job.startTime)) +
            ",regions=" + std::to_string(traceMilliseconds(recognised - dequeued)) +
            ",paragraphs=" + std::to_string(traceMilliseconds(job.startTime + duration - recognised)) + ")" +
            regionsText + (fullPassReason.empty() ? "" : " full=" + fullPassReason));
    // The captured shared pointer keeps the pipeline alive until the queue has run or dropped this
    // work.
    queue_->post([self = shared_from_this(), job = std::move(job), duration, outcome]() mutable {
        self->completeRecognition(std::move(job), duration, std::move(outcome));
    });
}

// ---- result handling, on the queue ----

void RecognitionPipeline::completeRecognition(RecognitionJob job, double duration,
                                              std::shared_ptr<RecognitionOutcome> outcome) {
    lastOCRFinished_ = wallTime();
    lastOCRDuration_ = duration;
    if (isShutdown_ || isInteractionPaused_ || job.generation != recognitionGeneration_) {
        lastFrameFingerprint_ = 0; // the same screen must be recognised again
    } else {
        handleRecognitionResult(job, *outcome, traceMilliseconds(duration, true));
    }
    // Cleared for handled and dropped results alike, and before the deferred frame is taken up.
    isRecognizing_ = false;
    takeDeferredFrame();
}

void RecognitionPipeline::showStatusUnlessSuperseded(std::string_view key, std::string_view comment) {
    // The revision is read now, on the queue, and compared on the main thread later, so a status
    // overtaken by a newer page is dropped. The closure shares ownership of the validity record
    // but holds the model by plain pointer, so the model must outlive the posted work.
    std::int64_t revision = renderRevision_;
    std::shared_ptr<RenderValidity> validity = renderValidity_;
    OverlayModel* model = &model_;
    parts_.runOnMain([validity, revision, model, text = localized(key, comment)] {
        {
            std::lock_guard lock(validity->lock);
            if (validity->revision != revision)
                return;
        }
        model->statusText = text;
    });
}

void RecognitionPipeline::writeRecognitionDump(std::int64_t run, const std::vector<OCRText>& texts,
                                               const std::vector<OCRParagraph>& paragraphs) const {
    if (!debugEnabled())
        return;
    parts_.logger->logLines("[texts] run=" + std::to_string(run) + " shared.lines", debugLineList(texts, 18));
    parts_.logger->logLines("[texts] run=" + std::to_string(run) + " paragraphs", debugParagraphList(paragraphs, 16));
}

void RecognitionPipeline::handleRecognitionResult(const RecognitionJob& job, const RecognitionOutcome& outcome,
                                                  std::int64_t recognitionMilliseconds) {
    std::string run = std::to_string(job.run);
    if (outcome.error) {
        lastFrameFingerprint_ = 0;
        // Lies 1 ahead of the clock: after a failure at 50.0 it holds 51.0, and time measured from
        // it stays negative until then.
        lastOCRTime_ = wallTime() + 1;
        log("[scan] run=" + run + " phase=error error=\"" + *outcome.error + "\"");
        OverlayModel* model = &model_;
        // A failure leaves the digests, blocks and patches alone and changes only the status,
        // without the revision check.
        parts_.runOnMain([model, text = localized("识别遇到问题", "Realtime window recognition failed")] {
            model->statusText = text;
        });
        return;
    }

    std::vector<OCRText> texts;
    texts.reserve(outcome.lines.size());
    for (const OCRLine& line : outcome.lines)
        texts.push_back(ocrText(line));
    std::string detail;
    if (debugEnabled()) {
        detail = "run=" + run + " source=shared_image_recognition reason=vision_accurate_glyph_style capture=" +
                 debugRectDescription(job.frame.captureRect) + " ocr=" + std::to_string(texts.size()) +
                 " fingerprint=" + hexFingerprint(job.fingerprint) +
                 " ms(fingerprint=" + std::to_string(job.fingerprintMilliseconds) +
                 ",ocr=" + std::to_string(recognitionMilliseconds) +
                 ",total=" + std::to_string(traceMilliseconds(wallTime() - job.startTime)) + ")";
    }

    // A page without anything to translate: reset and say so, once per distinct page.
    auto showEmptyPage = [&](const std::string& digest, const std::string& phaseLine,
                             const std::vector<OCRParagraph>& paragraphs, bool dumpWhenLayoutDiffers,
                             std::string_view key, std::string_view comment) {
        log("[scan] " + detail + phaseLine);
        bool layoutDiffers = digest != lastLayoutDigest_;
        if (digest != lastDebugDetailDigest_ || (dumpWhenLayoutDiffers && layoutDiffers)) {
            lastDebugDetailDigest_ = digest;
            writeRecognitionDump(job.run, texts, paragraphs);
        }
        // Three identical empty pages in a row write three log lines but cause one reset and one
        // status.
        if (!layoutDiffers)
            return;
        lastLayoutDigest_ = digest;
        // Must precede the status: the reset advances the render revision, and a status posted
        // earlier would carry the old one.
        resetPresentation();
        showStatusUnlessSuperseded(key, comment);
    };

    if (outcome.lines.empty()) {
        std::string digest = textsDigest(texts);
        showEmptyPage(digest, " phase=no_text digest=" + prefix10(digest), {}, false, "未看到文字",
                      "No screen text recognized");
        return;
    }
    if (!outcome.image)
        return; // lines without an image: nothing happens for this frame
    if (outcome.paragraphs.empty()) {
        // Built from lines with their boxes, so a line that merely moves makes this a distinct
        // page.
        std::string digest = textsDigest(texts);
        showEmptyPage(digest, " phase=no_paragraphs digest=" + prefix10(digest), {}, false, "等待完整句子",
                      "No translatable paragraphs found");
        return;
    }

    std::vector<OCRParagraph> paragraphs;
    paragraphs.reserve(outcome.paragraphs.size());
    for (const TextParagraph& paragraph : outcome.paragraphs)
        paragraphs.push_back(ocrParagraph(paragraph));
    std::vector<OCRParagraph> translatable;
    for (const OCRParagraph& paragraph : paragraphs) {
        if (isTranslatableText(paragraph.text))
            translatable.push_back(paragraph);
    }

    if (translatable.empty()) {
        // Digests all paragraphs, because the translatable list is empty here and would make every
        // such page look the same.
        std::string digest = layoutDigest(paragraphs);
        showEmptyPage(digest,
                      " phase=no_translatable_text paragraphs=" + std::to_string(paragraphs.size()) +
                          " digest=" + prefix10(digest),
                      paragraphs, true, "继续观察中", "No visible realtime translation yet");
        return;
    }

    // Done before renderPatches can ask for a reusable patch, so reuse is judged against this
    // frame.
    parts_.patchReuse->revalidate(job.frame.buffer, translatable, job.frame.captureRect);
    imageRenderer_ = nullptr;
    // Only stores what is needed to build the renderer; renderPatches calls it when a block has no
    // reusable patch. It gets every extracted paragraph, not just the translatable ones, and
    // shares ownership of the image so that it outlives this outcome.
    pendingRenderer_ = [factory = parts_.makeRenderer, image = outcome.image,
                        textParagraphs = outcome.paragraphs]() -> std::unique_ptr<PatchRendering> {
        if (!factory)
            return nullptr;
        return factory(*image, textParagraphs);
    };
    rendererBuffer_ = job.frame.buffer;
    imageCaptureRect_ = job.frame.captureRect;
    advanceRenderRevision();
    currentParagraphs_ = translatable;
    // Keeps a retry entry only while its text is on the page or is the source being translated.
    // currentParagraphs_ must already hold the new page.
    for (auto entry = translationRetries_.begin(); entry != translationRetries_.end();) {
        bool onPage = activeTranslationSource_ && *activeTranslationSource_ == entry->first;
        for (const OCRParagraph& paragraph : currentParagraphs_)
            onPage = onPage || paragraph.text == entry->first;
        entry = onPage ? std::next(entry) : translationRetries_.erase(entry);
    }
    updateForegroundDemand();

    // If "Hello" moves from minY 0.2 to 0.25, its layout number goes from 2000 to 2500 and the
    // layout digest changes, while the content digest, which ignores positions, stays the same and
    // no new run starts.
    std::string content = contentDigest(currentParagraphs_);
    std::string layout = layoutDigest(currentParagraphs_);
    bool layoutChanged = layout != lastLayoutDigest_;
    log("[scan] " + detail + " phase=" + (layoutChanged ? "layout_changed" : "unchanged") +
        " paragraphs=" + std::to_string(paragraphs.size()) + " translatable=" + std::to_string(translatable.size()) +
        " digest=" + prefix10(layout));
    if (layoutChanged || layout != lastDebugDetailDigest_) {
        lastDebugDetailDigest_ = layout;
        writeRecognitionDump(job.run, texts, paragraphs);
    }
    lastLayoutDigest_ = layout;
    if (content == lastContentDigest_) {
        stableBlocks_ = matchStableBlocks(stableBlocks_, currentParagraphs_);
        publishTranslationState();
        storeRenderedPatches(renderPatches(stableBlocks_));
        return;
    }
    // Recorded before the run starts, so the next frame with the same texts takes the branch above
    // instead of starting a second run.
    lastContentDigest_ = content;
    startTranslation(currentParagraphs_, content, false);
}

void RecognitionPipeline::resetPresentation() {
    cancelForegroundWork();
    // Dropping the pointer alone would not stop the timer's job; the work checks this flag when it
    // runs.
    if (retryWork_)
        retryWork_->cancel();
    retryWork_ = nullptr;
    translationRetries_.clear();
    currentParagraphs_.clear();
    // A real digest is never empty, so a page that returns after an empty one is translated again
    // instead of being matched against cleared blocks.
    lastContentDigest_.clear();
    stableBlocks_.clear();
    imageRenderer_ = nullptr;
    parts_.patchReuse->removeAll();
    pendingRenderer_ = nullptr;
    rendererBuffer_ = nullptr;
    advanceRenderRevision();
    publishTranslationState();
}

// ---- patch rendering with reuse, on the queue ----

RenderedPatchList RecognitionPipeline::renderPatches(const std::vector<TranslationBlock>& blocks) {
    // Keeps the order of the blocks but may be shorter, since a block without a patch is left out.
    RenderedPatchList rendered;
    for (const TranslationBlock& block : blocks) {
        if (std::shared_ptr<const ImagePatch> patch = parts_.patchReuse->reusablePatch(block)) {
            rendered.push_back({block, std::move(patch)});
            continue;
        }
        if (pendingRenderer_) {
            // The factory is taken out before the call, so it runs at most once per frame, even
            // when it returns null.
            auto make = std::move(pendingRenderer_);
            pendingRenderer_ = nullptr;
            imageRenderer_ = make();
        }
        // Goes on rather than returning, because later blocks may still have reusable patches.
        if (!imageRenderer_)
            continue;
        std::optional<std::size_t> index = imageRenderer_->paragraphIndex(block.sourceText, block.normalizedRect);
        if (!index)
            continue;
        if (std::shared_ptr<const ImagePatch> patch = imageRenderer_->render(*index, block.translatedText)) {
            // Recorded before the next line moves the pointer away.
            parts_.patchReuse->record(patch, block);
            rendered.push_back({block, std::move(patch)});
        }
    }
    return rendered;
}

void RecognitionPipeline::storeRenderedPatches(RenderedPatchList patches) {
    // After a reset there is no buffer, so nothing is stored until a page with translatable text
    // sets one.
    if (!rendererBuffer_ || !screenCache_)
        return;
    screenCache_->store(std::move(patches), rendererBuffer_, finalSources_, imageCaptureRect_);
}

} // namespace norvale
