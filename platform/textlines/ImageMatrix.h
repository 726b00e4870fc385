// The bridge from the image core's plain images to OpenCV matrices, inside this layer only.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

#include <opencv2/core.hpp>

namespace norvale {

// The pixels of `region` (image pixels, origin top-left) as an 8-bit BGR matrix. The region is
// rounded out to whole pixels and clamped to the image; an empty result means nothing was left.
cv::Mat bgrMatrix(const PixelImage& image, const Rect& region);

} // namespace norvale
