// Grey images resampled with OpenCV, wrapped around the image core's pixels without copying them in.
#include "platform/textlines/GreyImageScaling.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace norvale {

PixelImage enlargedGreyImage(const PixelImage& grey, double scale) {
    // The negated >= also turns away a NaN scale, for which the comparison is false.
    if (grey.format != PixelImage::Format::grey8 || !grey.isValid() || !(scale >= 1))
        return {};
    const int width = static_cast<int>(std::lround(grey.width * scale));
    const int height = static_cast<int>(std::lround(grey.height * scale));
    PixelImage enlarged = PixelImage::blank(width, height, PixelImage::Format::grey8);
    const cv::Mat source(grey.height, grey.width, CV_8UC1, const_cast<std::uint8_t*>(grey.bytes.data()),
                         grey.bytesPerRow);
    cv::Mat target(height, width, CV_8UC1, enlarged.bytes.data(), enlarged.bytesPerRow);
    // The target already has the requested size and type, so OpenCV writes straight into the
    // pixels of enlarged; with another size or type it would allocate its own buffer and leave
    // enlarged blank.
    cv::resize(source, target, target.size(), 0, 0, cv::INTER_CUBIC);
    return enlarged;
}

} // namespace norvale
