// The pieces the recognition pipeline drives but does not own the logic of: text recognition by regions,
// paragraph extraction, patch rendering and reuse, the screen cache and the translation service. Each is
// a small interface so the pipeline runs against the real classes in the program and against fakes in
// tests.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "common/PixelImage.h"
#include "imagecore/OCRLine.h"
#include "imagecore/TextParagraph.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/services/TranslationContext.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

class ImagePatch;

// One translated block with the patch drawn for it.
struct RenderedPatch {
    TranslationBlock block;
    std::shared_ptr<const ImagePatch> patch;
};
using RenderedPatchList = std::vector<RenderedPatch>;

// Incremental recognition of a frame's text; used only on the pipeline's OCR queue.
class FrameTextRecognition {
public:
    struct Result {
        std::vector<OCRLine> lines;   // in the unit square of the whole frame
        std::vector<Rect> regions;    // the recognised regions, unit square
        std::int64_t reusedLines = 0; // lines carried over from the previous frame
        bool moved = false;           // whether the previous lines were moved
        // Why the whole frame was read ("first", "capture", "interval", "regions", "area", "edge"); empty
        // when only changed regions were.
        std::string fullPassReason;
    };

    virtual ~FrameTextRecognition() = default;
    // Throws what the recogniser throws.
    virtual Result process(const SharedPixelBuffer& buffer, std::int64_t generation, const Rect& captureRect) = 0;
    // The paragraphs extracted from the lines of the last process() (empty when it had none).
    virtual void commit(const std::vector<TextParagraph>& paragraphs) = 0;
    // Forgets the previous frame, so that the next one is recognised whole.
    virtual void reset() = 0;
};

// Groups recognised lines into at most `maximumCount` paragraphs, with colours read from `image`.
using ParagraphExtraction = std::function<std::vector<TextParagraph>(
    const std::vector<OCRLine>& lines, const PixelImage& image, std::size_t maximumCount)>;

// Draws translations over the paragraphs of one frame; used by one thread at a time.
class PatchRendering {
public:
    virtual ~PatchRendering() = default;
    // The paragraph with this text nearest to the rectangle's midpoint; nothing when none has the text.
    virtual std::optional<std::size_t> paragraphIndex(std::string_view text, const Rect& normalizedRect) const = 0;
    // The paragraph's patch showing the translation; null when it cannot be drawn.
    virtual std::shared_ptr<const ImagePatch> render(std::size_t paragraph, std::string_view translation) = 0;
};

// Makes a renderer for a frame image and its paragraphs; null when the image cannot be rendered on.
using PatchRendererFactory =
    std::function<std::unique_ptr<PatchRendering>(PixelImage image, std::vector<TextParagraph> paragraphs)>;

// Patches kept across frames while their pixels stay the same; used only on the pipeline queue.
class PatchReuseStore {
public:
    virtual ~PatchReuseStore() = default;
    // Checks the kept patches against a new frame's translatable paragraphs.
    virtual void revalidate(const SharedPixelBuffer& frame, const std::vector<OCRParagraph>& paragraphs,
                            const Rect& captureRect) = 0;
    // The kept patch of exactly this source, translation and rectangle, or null.
    virtual std::shared_ptr<const ImagePatch> reusablePatch(const TranslationBlock& block) = 0;
    // Keeps a freshly rendered patch.
    virtual void record(std::shared_ptr<const ImagePatch> patch, const TranslationBlock& block) = 0;
    // Forgets every patch, the frame and the capture rectangle.
    virtual void removeAll() = 0;
};

// What the pipeline uses of the screen cache. Every call returns at once; the cache does its work on
// its own queue.
class PipelineScreenCache {
public:
    virtual ~PipelineScreenCache() = default;
    // A captured frame for the cache's own matching (the shell's frame hand-off).
    virtual void submitFrame(SharedPixelBuffer buffer, const Rect& captureRect,
                             const std::optional<Rect>& viewport) = 0;
    // The patches rendered for `frame`, the sources whose translation is final, and the frame's capture rectangle.
    virtual void store(RenderedPatchList patches, SharedPixelBuffer frame, std::set<std::string> finalSources,
                       const Rect& captureRect) = 0;
    virtual void setPaused(bool paused) = 0;
    // Hides the not-yet-final patches of these sources.
    virtual void discardProvisional(std::set<std::string> sources) = 0;
    // Stops the cache for good: later frames are dropped.
    virtual void stop() = 0;
    // Blocks until everything posted to the cache before the call has run, at most `timeout`; true then.
    virtual bool waitUntilStopped(std::chrono::milliseconds timeout) = 0;
};

// Content motion the screen cache measured: (dx, dy) in points with y up, for the capture rectangle.
using ContentMotionHandler = std::function<void(Point motion, Rect captureRect)>;

// Makes the screen cache, telling it where to report motion.
using ScreenCacheFactory = std::function<std::unique_ptr<PipelineScreenCache>(ContentMotionHandler onMotion)>;

// Where translated blocks are handed back: the pipeline's apply. Blocks until the pipeline's queue has
// applied or dropped them (bounded), or returns at once when `cancellation` is already stopped.
class TranslationBlockSink {
public:
    virtual ~TranslationBlockSink() = default;
    virtual void apply(std::vector<TranslationBlock> blocks, std::int64_t serial,
                       std::set<std::string> completedSources, std::stop_token cancellation) = 0;
};

// What the pipeline uses of the realtime translation service. Calls block while engines work; they run
// on the pipeline's translation thread, one at a time.
class RealtimeTranslator {
public:
    virtual ~RealtimeTranslator() = default;
    // Blocks for the paragraphs that the cache or the built-in dictionary answers without a model.
    virtual std::vector<TranslationBlock> cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                                       const std::optional<TranslationContext>& context,
                                                       std::stop_token cancellation) = 0;
    // Translates the paragraphs (ids one per paragraph), handing every provisional and final block to
    // `sink` with `serial` as it is built; returns the final blocks made before a cancellation.
    virtual std::vector<TranslationBlock> translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                            const std::vector<std::string>& ids,
                                                            const std::optional<TranslationContext>& context,
                                                            TranslationBlockSink& sink, std::int64_t serial,
                                                            std::stop_token cancellation) = 0;
    // Stops the local model server that the service's embedded engine started itself.
    virtual void stopEmbeddedEngine() = 0;
};

} // namespace norvale
