// The edge between Qt images and the image core's plain pixel images.
#pragma once

#include "common/PixelImage.h"

#include <QImage>

namespace norvale {

// The image as 8-bit premultiplied RGBA rows from the top (copied). A null image gives an empty one.
PixelImage pixelImageFromQImage(const QImage& image);

// A Qt image holding a copy of the pixels.
QImage qImageFromPixelImage(const PixelImage& image);

} // namespace norvale
