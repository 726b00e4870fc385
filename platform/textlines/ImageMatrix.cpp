// Copying image regions into OpenCV matrices.
#include "platform/textlines/ImageMatrix.h"

namespace norvale {

// Cuts the region to the image, then copies it row by row into a matrix with its own memory, so
// the result can outlive the image.
cv::Mat bgrMatrix(const PixelImage& image, const Rect& region) {
    if (!image.isValid())
        return {};
    Rect pixels = region.integral().intersected({0, 0, double(image.width), double(image.height)});
    if (pixels.isEmpty())
        return {};
    // Each size is bounded by what remains past its start: x -3.5 and width 10 in an image 100
    // wide round out to -4 to 7, are cut to 0 to 7 and give left 0, width 7.
    const int left = clampedInt(pixels.x, 0, image.width), top = clampedInt(pixels.y, 0, image.height);
    const int width = clampedInt(pixels.width, 0, image.width - left);
    const int height = clampedInt(pixels.height, 0, image.height - top);
    if (width <= 0 || height <= 0)
        return {};
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = image.row(top + y) + static_cast<std::size_t>(left) * image.bytesPerPixel();
        std::uint8_t* target = bgr.ptr<std::uint8_t>(y);
        if (image.format == PixelImage::Format::grey8) {
            for (int x = 0; x < width; ++x)
                target[3 * x] = target[3 * x + 1] = target[3 * x + 2] = source[x];
        } else {
            // Screens are opaque; premultiplied colour is read as it stands.
            for (int x = 0; x < width; ++x) {
                // The source holds red first and the matrix blue first, so bytes 0 and 2 change
                // places; the fourth is dropped.
                target[3 * x] = source[4 * x + 2];
                target[3 * x + 1] = source[4 * x + 1];
                target[3 * x + 2] = source[4 * x];
            }
        }
    }
    return bgr;
}

} // namespace norvale
