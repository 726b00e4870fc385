// Grey images made larger for a recogniser that reads small text poorly, with OpenCV's resampling.
#pragma once

#include "common/PixelImage.h"

namespace norvale {

// The 8-bit grey image `scale` times its size (both sides rounded), resampled bicubically; an
// invalid image for an invalid or non-grey one or a scale below 1.
PixelImage enlargedGreyImage(const PixelImage& grey, double scale);

} // namespace norvale
