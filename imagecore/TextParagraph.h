// One translatable paragraph of recognised lines, with its colours and per-line details.
#pragma once

#include "common/EnumRawValues.h"
#include "common/Geometry.h"
#include "imagecore/OCRLine.h"
#include "imagecore/RGBAColor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

enum class ParagraphKind {
    paragraph, // an ordinary block of one or more lines
    compact,   // a short single-line label
};

template <> struct EnumRawValues<ParagraphKind> {
    static constexpr std::array<std::pair<ParagraphKind, std::string_view>, 2> cases{
        {{ParagraphKind::paragraph, "paragraph"}, {ParagraphKind::compact, "compact"}}};
};

// "paragraph" or "compact", as the backend writes it.
inline std::string_view paragraphKindName(ParagraphKind kind) {
    return rawValue(kind);
}

struct TextParagraph {
    std::string text;            // the lines' texts joined
    Rect boundingBox;            // union of the line boxes, grown and clipped to the unit square
    std::vector<Rect> lineRects; // each line's box, grown and clipped
    std::int64_t lineCount = 0;  // recognised lines in the paragraph
    ParagraphKind kind = ParagraphKind::paragraph;
    float confidence = 0; // mean of the lines' confidences
    RGBAColor backgroundColor;
    RGBAColor foregroundColor;
    bool isLightBackgroundPage = false; // background luminance at least 0.58

    // Per-line details; empty when the paragraph was made without them.
    std::vector<Rect> glyphBoxes;               // all lines' glyph boxes, in line order
    std::vector<Rect> originalLineRects;        // each line's boundingBox unchanged
    std::vector<std::string> originalLineTexts; // each line's text unchanged
    std::vector<LineStyle> lineStyles;          // one per line
    std::vector<LineGeometry> lineGeometry;     // of each line that has one
};

} // namespace norvale
