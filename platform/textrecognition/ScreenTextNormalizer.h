// Screen pixels made ready for a recogniser trained on dark print on white paper.
#pragma once

#include "common/PixelImage.h"

namespace norvale {

// Grey pixels of the part [left, right) × [top, bottom) of `image`, transparent parts as white.
PixelImage greyPixels(const PixelImage& image, int left, int top, int right, int bottom);

// `grey` (grey8) with dark text on a light background everywhere: each area whose background is
// dark (dark themes, dark desktops, a dark pane beside a light one) is inverted on its own, and the
// contrast between text and its local background is stretched to the full range, so that small grey
// UI text becomes as black as body text. Flat areas become white.
PixelImage normalizedForRecognition(const PixelImage& grey);

} // namespace norvale
