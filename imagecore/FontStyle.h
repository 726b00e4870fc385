// The estimated typeface of one recognised line.
#pragma once

#include "common/Geometry.h"
#include "imagecore/RGBAColor.h"

#include <optional>
#include <string>

namespace norvale::FontStyleEstimator {

struct Style {
    std::string fontName;
    bool isBold = false;
    bool isSerif = false;
    double fontSize = 0; // points; one point is one image pixel here
    RGBAColor textColor;
    std::optional<Rect> inkRect; // the line's ink in image pixels, top-left origin; absent in the fallback
};

} // namespace norvale::FontStyleEstimator
