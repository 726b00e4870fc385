// The plain text of an image for the recognition commands: one text per line, in reading order.
#pragma once

#include "common/PixelImage.h"

#include <string>

namespace norvale {

// The recognised lines' texts (trimmed, blank ones dropped) in reading order, joined with line feeds;
// empty when the image holds no text. Rows are lines whose centres lie more than 2.5 % of the image
// height apart. Blocks; throws TextRecognitionError.
std::string recognizeImageText(const PixelImage& image);

} // namespace norvale
