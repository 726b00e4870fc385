// Where, in which font and how large the translation of a paragraph is drawn: one line per source
// line at the source line's position, size and tilt, shrunk by a common scale when needed, or, for a
// single straight line, wrapped into the room around the paragraph at the largest size that fits.
#pragma once

#include "common/Geometry.h"
#include "imagecore/FontStyle.h"
#include "imagecore/PatchRenderer.h"
#include "imagecore/TextParagraph.h"
#include "imagecore/Typesetter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct PatchRenderer::PositionedLine {
    TypesetLine line;
    Point origin;     // start of the baseline, pixels, top-left origin
    double angle = 0; // direction of the baseline in radians, y down: positive turns clockwise on screen
};

struct PatchRenderer::Layout {
    // The wrapped translation of a frame layout; absent for a line layout.
    std::optional<TypesetFrame> framesetter;
    // Pixels, top-left origin: a line layout's drawn glyphs united with the paragraph box, or the frame.
    Rect bounds;
    // The scale × the base font size (line layout) or the fitted size (frame layout).
    double fontSize = 0;
    // The lines of a line layout; empty for a frame layout.
    std::vector<PositionedLine> lines;
};

// The layout of `translation` (trimmed, not empty) for `paragraph` in an image `imageWidth` ×
// `imageHeight` pixels. `styles` has one style per source line, `box` is the paragraph box and
// `available` the room the translation may take (both pixels), `baseFontSize` the first style's size.
// Nothing when no layout fits. Needs the process's QGuiApplication.
std::optional<PatchRenderer::Layout> layoutTranslation(std::string_view translation, const TextParagraph& paragraph,
                                                       const std::vector<FontStyleEstimator::Style>& styles,
                                                       const Rect& box, const Rect& available, double baseFontSize,
                                                       double imageWidth, double imageHeight);

// True when a scalar lies in U+3040–U+30FF (kana) or U+3400–U+9FFF (ideographs).
bool containsKanaOrHan(std::string_view text);
// True when a scalar lies in U+3400–U+9FFF.
bool containsHanScalar(std::string_view text);

// The translation cut into `count` consecutive pieces (UTF-16 lengths) at its own line breaks, else
// its sentence ends, else its words, by the first of these that gives exactly `count` pieces; empty
// when none does.
std::vector<int> linePieces(std::string_view translation, std::size_t count);

// The font a translation is drawn in for a style: a Chinese face matching the style's serif and bold
// flags when the translation holds kana or ideographs, otherwise the style's own face.
std::string drawingFontName(const FontStyleEstimator::Style& style, bool kanaOrHan);

} // namespace norvale
