// Rendered translation patches kept for reuse while their paragraph sits on unchanged pixels, also after
// the paragraph moved with scrolled content.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "imagecore/PatchRenderer.h"
#include "realtime/pipeline/RecognitionPipelineParts.h"
#include "realtime/services/RealtimeRecords.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace norvale {

// Owned by the recognition pipeline and used only on its queue; no lock.
class RealtimePatchReuse final : public PatchReuseStore {
public:
    struct Entry {
        std::string source;      // the block's source text
        std::string translation; // the block's translated text
        Rect sourceRect;         // the paragraph's unit-square rectangle, following the paragraph when it moves
        std::shared_ptr<const ImagePatch> patch;
        Rect proof; // frame pixels (top-left origin, whole) that must stay identical for the patch to stay valid
    };

    static constexpr std::size_t defaultByteLimit = 25'165'824;
    static constexpr std::size_t maximumEntries = 512;

    explicit RealtimePatchReuse(std::size_t byteLimit = defaultByteLimit) : byteLimit(byteLimit) {}

    // Checks every entry against a newly accepted frame and its translatable paragraphs, before anything
    // is rendered for it. An entry survives when a paragraph with its text, nearest its old place and of
    // the same size within 2 pixels, sits on pixels that equal the old proof pixels moved with it; the
    // entry then follows that paragraph (a moved patch is a new object). Any doubt about the pixels (another
    // capture rectangle or frame size, a frame without pixels) empties the list; the same frame object
    // again keeps it as it is. The frame becomes the next comparison's reference.
    void revalidate(const SharedPixelBuffer& frame, const std::vector<OCRParagraph>& paragraphs,
                    const Rect& capture) override;

    // The oldest entry's patch for exactly this source text, translation and rectangle, or nullptr.
    std::shared_ptr<const ImagePatch> reusablePatch(const TranslationBlock& block) override;

    // Keeps a freshly rendered patch of `block`, replacing an entry of the same source text and rectangle,
    // then drops the oldest entries beyond 512 or the byte budget (a patch larger than the whole budget
    // leaves the list empty).
    void record(std::shared_ptr<const ImagePatch> patch, const TranslationBlock& block) override;

    // Forgets every entry, the reference frame and its capture rectangle.
    void removeAll() override;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_; // oldest first
    SharedPixelBuffer buffer;    // the frame the entries were last compared with
    Rect capture;                // its capture rectangle, screen points
    std::size_t byteLimit;
};

} // namespace norvale
