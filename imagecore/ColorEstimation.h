// Background and text colours of a box of recognised text, read from the image's pixels.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "imagecore/RGBAColor.h"

#include <optional>
#include <vector>

namespace norvale {

// The colour around and between the glyphs (background) and of the glyphs (foreground) of `box`, both
// unit-square rectangles of `image`. Reads a grid inside the box and a ring around it, settles the
// background (ring, or the inside's dominant colour when the two disagree, refined from the glyph
// boxes) and then the text colour (the glyph samples that differ most, else the inside grid, else
// white or near-black by contrast). An empty box or one outside the image gives (white, black).
// Never fails; reads at most a few thousand pixels.
LineStyle estimateParagraphColors(const std::vector<Rect>& glyphBoxes, const PixelImage& image, const Rect& box);

// The steps, exposed for tests.
namespace colorestimation {

double luma(const RGBAColor& color);
// Euclidean RGB distance scaled so that black to white is 1; alpha ignored.
double colorDistance(const RGBAColor& a, const RGBAColor& b);
double contrastScore(const RGBAColor& color, const RGBAColor& reference);
// WCAG relative luminance of the gamma-encoded components.
double relativeLuminance(const RGBAColor& color);
double contrastRatio(double luminance1, double luminance2);
// White or the near-black default, whichever stands out more from `background`.
RGBAColor contrastPick(const RGBAColor& background);

// The pixel colour at a unit-square point (unpremultiplied, 0...1), or nothing for an empty image.
std::optional<RGBAColor> sampleColor(const PixelImage& image, double x, double y);
// Mean of the samples whose luma is within 0.16 of the median sample's; white for none.
RGBAColor robustMeanColor(const std::vector<RGBAColor>& samples);
// The largest cluster of similar samples when it holds at least max(8, 48 %) of them.
std::optional<RGBAColor> dominantColorCluster(const std::vector<RGBAColor>& samples);

} // namespace colorestimation
} // namespace norvale
