// From the text detector's probability map to line boxes: threshold, contours, score, unclip.
#pragma once

#include "common/Geometry.h"

#include <vector>

namespace norvale {

// One detected text line in image pixels (origin top-left, y down).
struct DetectedTextLine {
    Rect box; // axis-aligned, inside the image
    Point topLeft, topRight, bottomRight, bottomLeft;
    float score = 0; // mean text probability inside the line's kernel, 0...1
};

// The detector's output: one text probability (0...1) a pixel of its input, rows from the top.
struct ProbabilityMap {
    int width = 0;
    int height = 0;
    std::vector<float> values; // width × height
};

struct DetectionThresholds {
    float pixel = 0.3f;     // a pixel belongs to a text kernel above this probability
    float line = 0.6f;      // a kernel becomes a line when its mean probability is at least this
    double unclip = 1.5;    // the kernel grows by area × unclip ÷ perimeter on every side
    // Kernels thinner than minimumSide (map pixels) are noise, unless the map is sure of them
    // (thinLine) and they lie along a row: a short word of small text at the reduced size the whole
    // screen is searched at. None is thinner than thinnestSide.
    double minimumSide = 3;
    double thinnestSide = 2;
    float thinLine = 0.85f;
};

// The lines of a map that was computed for an image `imageWidth` × `imageHeight` (the map may be
// scaled against the image). Boxes are clamped to the image; lines of one row whose boxes overlap
// come back as one; lines come in no particular order.
std::vector<DetectedTextLine> linesFromProbabilityMap(const ProbabilityMap& map, int imageWidth, int imageHeight,
                                                      const DetectionThresholds& thresholds = {});

} // namespace norvale
