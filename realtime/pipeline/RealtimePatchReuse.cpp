// Patch reuse: proof rectangles, revalidation against each frame, byte-budgeted insertion order.
#include "realtime/pipeline/RealtimePatchReuse.h"

#include "realtime/pipeline/RealtimeRegionRecognizer.h"

#include <cmath>
#include <optional>

namespace norvale {
namespace {

// Widening the compared area also drops a patch when something changes right beside the text, not
// just under it.
constexpr double proofMargin = 2;   // pixels around the paragraph and its patch
constexpr double sizeTolerance = 2; // pixels a paragraph may change in width or height

std::size_t totalBytes(const std::vector<RealtimePatchReuse::Entry>& entries) {
    std::size_t sum = 0;
    for (const auto& entry : entries)
        sum += entry.patch->byteCount();
    return sum;
}

// A pixel distance rounded half away from zero, or nothing when it is no usable whole number of pixels.
std::optional<int> wholePixels(double value) {
    // The negated comparison makes NaN fail too, and the bound keeps the later cast inside int:
    // 2.5 gives 3, -2.5 gives -3, infinity gives nothing.
    if (!(std::fabs(value) < 1 << 28))
        return std::nullopt;
    return static_cast<int>(std::lround(value));
}

} // namespace

void RealtimePatchReuse::revalidate(const SharedPixelBuffer& frame, const std::vector<OCRParagraph>& paragraphs,
                                    const Rect& frameCapture) {
    // Pixels are compared just for two different frames with the same capture rectangle, so an
    // empty value in the third branch below means the frame sizes differ or a frame has no pixels.
    std::optional<FramePixels> pixels;
    if (buffer && frame && capture == frameCapture && buffer != frame)
        pixels = framePixels(*buffer, *frame);
    if (!buffer || !frame || capture != frameCapture) {
        entries_.clear();
    } else if (buffer == frame) {
        // The same frame: nothing to check.
    } else if (!pixels) {
        entries_.clear();
    } else {
        const double width = frame->width, height = frame->height;
        std::vector<Entry> kept;
        for (Entry& entry : entries_) {
            const OCRParagraph* best = nullptr;
            double bestDistance = 0;
            for (const OCRParagraph& paragraph : paragraphs) {
                if (paragraph.text != entry.source)
                    continue;
                // The distance is measured in shares of the frame, not pixels, and a tie keeps the
                // earlier paragraph. Paragraphs are not marked as taken, so two entries with the
                // same text can settle on one paragraph.
                double distance = std::fabs(paragraph.boundingBox.midX() - entry.sourceRect.midX()) +
                                  std::fabs(paragraph.boundingBox.midY() - entry.sourceRect.midY());
                if (!best || distance < bestDistance) {
                    best = &paragraph;
                    bestDistance = distance;
                }
            }
            if (!best)
                continue;
            const Rect& place = best->boundingBox;
            std::optional<int> dx = wholePixels((place.minX() - entry.sourceRect.minX()) * width);
            // Unit rectangles count y upwards and pixels count it downwards, hence the swapped
            // operands: a top edge going from 0.50 to 0.60 in a frame 1000 pixels high gives dy =
            // -100, a move up.
            std::optional<int> dy = wholePixels((entry.sourceRect.maxY() - place.maxY()) * height);
            if (!dx || !dy)
                continue;
            if (!(std::fabs(place.width - entry.sourceRect.width) * width < sizeTolerance) ||
                !(std::fabs(place.height - entry.sourceRect.height) * height < sizeTolerance))
                continue;
            // The proof is still in the old frame's coordinates here; a proof that would land
            // partly outside the new frame counts as changed and the entry is dropped.
            if (!pixelRectMatches(*dx, *dy, entry.proof, *pixels))
                continue;
            // Taking over the paragraph's rectangle exactly matters because reusablePatch compares
            // rectangles for equality, without a tolerance.
            entry.sourceRect = place;
            entry.proof = {entry.proof.x + *dx, entry.proof.y + *dy, entry.proof.width, entry.proof.height};
            if (*dx != 0 || *dy != 0) {
                const Rect& rect = entry.patch->rect();
                entry.patch =
                    entry.patch->positioned({rect.x + *dx, rect.y + *dy, rect.width, rect.height}, {width, height});
            }
            kept.push_back(std::move(entry));
        }
        entries_ = std::move(kept);
    }
    // The frame is remembered even when the list was just emptied, so patches recorded for it can
    // be checked against the next one.
    buffer = frame;
    capture = frameCapture;
}

std::shared_ptr<const ImagePatch> RealtimePatchReuse::reusablePatch(const TranslationBlock& block) {
    for (const Entry& entry : entries_)
        if (entry.source == block.sourceText && entry.translation == block.translatedText &&
            entry.sourceRect == block.normalizedRect)
            return entry.patch;
    return nullptr;
}

void RealtimePatchReuse::record(std::shared_ptr<const ImagePatch> patch, const TranslationBlock& block) {
    if (!patch)
        return;
    const double width = patch->imageSize().width, height = patch->imageSize().height;
    const Rect& place = block.normalizedRect;
    // The patch may reach beyond its paragraph, so the proof covers both. It is clipped because
    // pixelRectMatches refuses a rectangle that leaves the frame: a paragraph starting at x = 1
    // would otherwise give -1 and never match.
    Rect proof = pixelRectFromUnit(place, width, height)
                     .united(patch->rect())
                     .insetBy(-proofMargin, -proofMargin)
                     .integral()
                     .intersected({0, 0, width, height});
    // The translation is left out of this test, so a new translation of the same paragraph
    // replaces the old patch.
    std::erase_if(entries_,
                  [&](const Entry& entry) { return entry.source == block.sourceText && entry.sourceRect == place; });
    entries_.push_back({block.sourceText, block.translatedText, place, std::move(patch), proof});

    std::size_t bytes = totalBytes(entries_);
    std::size_t dropped = 0;
    // Counts first and erases once: with a budget of 100 and patches of 60, 50 and 30 bytes,
    // dropping the 60 leaves 80 and the loop ends.
    while (dropped < entries_.size() && (bytes > byteLimit || entries_.size() - dropped > maximumEntries))
        bytes -= entries_[dropped++].patch->byteCount();
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void RealtimePatchReuse::removeAll() {
    entries_.clear();
    buffer.reset();
    capture = {};
}

} // namespace norvale
