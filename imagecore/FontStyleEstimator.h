// Estimating the typeface of a recognised line from its ink, and the two analyses of a paragraph's
// source lines that the translation layout needs (alignment, numbers that open lines).
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "imagecore/FontStyle.h"
#include "imagecore/RGBAColor.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::FontStyleEstimator {

// The style used when a line cannot be measured: "Helvetica", neither bold nor serif, size
// clamp(1.15 × lineHeight, 8, 180), the given text colour, no ink rectangle.
Style fallbackStyle(double lineHeight, const RGBAColor& foreground);

// The style of one line of `text` drawn inside `lineRect` (image pixels, top-left origin) of `image`
// (8-bit RGBA rows from the top; alpha is not read; a grey image is read as grey). Measures the
// spread and density of the pixels nearer `foreground` than `background` (alpha of both ignored) and
// picks, of six sans, narrow sans and serif faces in regular and bold, the one whose rendering of the
// text matches best; the size follows from the ink height. Serif faces compete only when the ink is at
// least 18 sampled rows high, where serifs and hairlines are resolved; there each face is also matched
// by its stroke contrast, drawn at the line's size. Below that the sans faces decide, as a light sans
// and a serif face leave the same ink in small screen text. Gives the fallback style for text with
// fewer than four letters or letters beyond the Latin blocks, a rectangle that is too small or too
// tall for `lineHeight`, and ink that is missing, solid or too sparse. Never fails. Typesets with the
// process's QGuiApplication (ensureGuiApplication); without one every line gets the fallback style.
Style estimateLineStyle(const std::string& text, const PixelImage& image, const Rect& lineRect, double lineHeight,
                        const RGBAColor& foreground, const RGBAColor& background);

// One recognised line of a paragraph, as estimateLineStyle takes it.
struct ParagraphLine {
    std::string text;
    Rect lineRect;
    double lineHeight = 0;
    RGBAColor foreground;
    RGBAColor background;
};

// The styles of the lines of one paragraph, in order, all in one face: each line is measured as
// estimateLineStyle measures it, and the face whose scores, weighted by each line's ink width, add up
// lowest over the lines wins (the earlier face on a tie). Lines whose strokes are resolved vote when
// there are any, so a serif face can win only where serifs show. Each line keeps its own size (from its
// ink height in that face), colour and ink rectangle; lines that cannot be measured get the fallback
// style. A face read from one short line flips easily; the lines of a paragraph share theirs in print.
std::vector<Style> estimateParagraphStyles(const std::vector<ParagraphLine>& lines, const PixelImage& image);

// The scalars of `text` in the Unicode letter and mark categories, in order.
std::u32string letterScalars(std::string_view text);

// True when `scalars` holds one beyond the Latin blocks (above U+024F).
bool hasNonLatinScalar(std::u32string_view scalars);

// Where the free width of a line goes before it: 0 left-aligned, 0.5 centred, 1 right-aligned.
// `lineRects` are the source lines in image pixels (top-left origin); `largeText` is set when the
// paragraph's base size is at least 38. A single line counts as centred only when it is large text
// near the middle of the image.
double detectAlignment(const std::vector<Rect>& lineRects, bool largeText, double imageWidth);

// For source lines after the first that open with a number of at least two digits (groups separated by
// "," or "."), the UTF-16 offset of that number in `translation` when it occurs there exactly once, as a
// whole number, after the previous anchor. Keys are line indexes; offsets rise with them.
std::map<std::size_t, std::size_t> numberAnchors(std::string_view translation,
                                                 const std::vector<std::string>& lineTexts);

} // namespace norvale::FontStyleEstimator
