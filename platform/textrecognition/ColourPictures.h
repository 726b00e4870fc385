// Pictures of several strong colours (an application's icon, a toolbar button's image), which a
// recogniser reads as a digit or a letter or two: text is drawn in one colour, however smoothed.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

namespace norvale {

// Whether the part `box` (pixels, clamped to the image) of `image` (premultiplied RGBA) holds a
// picture: areas of two strong colours that lie apart round the colour wheel (blue and yellow, red
// and green; not blue and cyan, the two ends of one gradient), each at least two pixels wide and
// together with the other covering a share of the box. The colour fringes of smoothed text are one
// pixel wide. A grey image holds no picture.
bool holdsAColourPicture(const PixelImage& image, const Rect& box);

} // namespace norvale
