// The values the image commands and the image window pass around: one translated paragraph with its
// placement and patch, and one recognised paragraph with its translation for the text drawer.
#pragma once

#include "common/Geometry.h"
#include "imagecore/RGBAColor.h"
#include "imagecore/TextParagraph.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace norvale {

class ImagePatch;

struct ImageTranslationBlock {
    std::string sourceText;     // the paragraph's text exactly as recognised (not trimmed)
    std::string translatedText; // the chosen translation, trimmed
    Rect normalizedRect;        // the paragraph's bounding box, unit square, origin bottom-left
    std::int64_t lineCount = 0;
    ParagraphKind kind = ParagraphKind::paragraph;
    RGBAColor backgroundColor;
    RGBAColor foregroundColor;
    std::shared_ptr<const ImagePatch> renderedPatch; // the patch painted over the paragraph, or none
    std::optional<std::string> renderedPatchData;    // that patch's PNG bytes
    // True for every block of the data commands' rendering path, with or without a patch; false for
    // the window's blocks, which are drawn by the window itself.
    bool usesSharedRenderer = false;
};

// The block of a recognised paragraph and its translation: the paragraph's text, box, line count,
// kind and colours, without a patch and not from the shared renderer.
inline ImageTranslationBlock paragraphTranslationBlock(const TextParagraph& paragraph, std::string translation) {
    ImageTranslationBlock block;
    block.sourceText = paragraph.text;
    block.translatedText = std::move(translation);
    block.normalizedRect = paragraph.boundingBox;
    block.lineCount = paragraph.lineCount;
    block.kind = paragraph.kind;
    block.backgroundColor = paragraph.backgroundColor;
    block.foregroundColor = paragraph.foregroundColor;
    return block;
}

struct ImageExtractedTextRow {
    std::string sourceText;     // as recognised
    std::string translatedText; // empty until translated
};

} // namespace norvale
