// Light text on small filled shapes (badges, pills, small buttons) that a page's areas take for ink.
#pragma once

#include "common/PixelImage.h"

namespace norvale {

// Turns the text on badges of a page made ready for recognition (`page`, grey8, dark text on light)
// dark on light in place. A badge smaller than the areas the page's polarity is measured over comes
// out as a solid blot with its letters as holes in it; the detector passes such a blot by. A blot of
// solid ink about as high as a line of text, filling its box nearly whole, with light holes that make
// up a small share of it, is inverted with its holes.
// Returns whether it turned any.
bool turnTextOnBadgesDark(PixelImage& page);

} // namespace norvale
