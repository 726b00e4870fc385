// Copies between QImage and PixelImage.
#include "imagecore/QtImageBridge.h"

#include <cstring>

namespace norvale {

PixelImage pixelImageFromQImage(const QImage& image) {
    if (image.isNull())
        return {};
    // Converting first means the loop below handles one layout, four bytes per pixel, whatever
    // format the image came in.
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    PixelImage pixels = PixelImage::blank(rgba.width(), rgba.height(), PixelImage::Format::rgba8Premultiplied);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.row(y), rgba.constScanLine(y), pixels.bytesPerRow);
    return pixels;
}

QImage qImageFromPixelImage(const PixelImage& image) {
    if (!image.isValid())
        return {};
    QImage::Format format =
        image.format == PixelImage::Format::grey8 ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;
    QImage copy(image.width, image.height, format);
    // Counts pixel bytes only, because Qt pads scan lines to a multiple of four bytes: a grey row
    // 5 pixels wide takes 8 bytes there, and just the first 5 are copied.
    std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.bytesPerPixel();
    for (int y = 0; y < image.height; ++y)
        std::memcpy(copy.scanLine(y), image.row(y), rowBytes);
    return copy;
}

} // namespace norvale
