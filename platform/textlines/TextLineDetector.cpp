// The detector's network, input preparation and output reading.
#include "platform/textlines/TextLineDetector.h"

#include "platform/textlines/ImageMatrix.h"
#include "platform/textlines/ModelNetwork.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace norvale {

TextLineDetector::TextLineDetector(const std::filesystem::path& modelFile)
    : network_(std::make_unique<ModelNetwork>(modelFile, "text detector")) {}

// Defined here because the unique_ptr needs the complete ModelNetwork to delete it, and the header
// only declares that class.
TextLineDetector::~TextLineDetector() = default;

ProbabilityMap TextLineDetector::probabilityMap(const PixelImage& image, const Rect& region, int maximumSide) {
    cv::Mat bgr = bgrMatrix(image, region);
    if (bgr.empty())
        return {};
    // The input keeps the region's aspect; both sides become multiples of 32, as the network's
    // down-sampling needs.
    const int longer = std::max(bgr.cols, bgr.rows);
    // A positive maximumSide overrides longestSide; when neither is positive, the scale below
    // stays 1. Regions are only ever shrunk by the scale, not enlarged.
    const int largest = maximumSide > 0 ? maximumSide : longestSide;
    const double scale = largest > 0 && longer > largest ? double(largest) / longer : 1.0;
    // For 1920 × 1080 and a limit of 960 the scale is 0.5: the width is 960, and the height 540 /
    // 32 = 16.9 rounds to 17 * 32 = 544. A side that rounds to 0 is raised to 32.
    const int width = std::max(32, static_cast<int>(std::lround(bgr.cols * scale / 32.0)) * 32);
    const int height = std::max(32, static_cast<int>(std::lround(bgr.rows * scale / 32.0)) * 32);
    cv::Mat input;
    cv::resize(bgr, input, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    input.convertTo(input, CV_32FC3, 1.0 / 255);
    // The ImageNet mean and deviation, applied to the channels in the order the model was trained
    // with (blue first takes the red figures).
    cv::subtract(input, cv::Scalar(0.485, 0.456, 0.406), input);
    cv::divide(input, cv::Scalar(0.229, 0.224, 0.225), input);
    cv::Mat output = network_->run(input);
    // The copy below takes width * height floats from the start of the output, so the output's
    // rows and columns must match the input's exactly.
    if (output.dims != 4 || output.size[2] != height || output.size[3] != width)
        throw TextModelError("the text detector gave an output of an unexpected shape");
    ProbabilityMap map;
    map.width = width;
    map.height = height;
    const float* values = output.ptr<float>();
    map.values.assign(values, values + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return map;
}

std::vector<DetectedTextLine> TextLineDetector::detect(const PixelImage& image, const Rect& region, int maximumSide) {
    if (!image.isValid())
        return {};
    // This clamped rectangle is both what the network sees and the offset added back to the lines
    // at the end.
    Rect pixels = region.integral().intersected({0, 0, double(image.width), double(image.height)});
    ProbabilityMap map = probabilityMap(image, pixels, maximumSide);
    if (map.values.empty())
        return {};
    // The map has the network's input size; passing the region's size as well lets the lines come
    // back in region pixels.
    std::vector<DetectedTextLine> lines = linesFromProbabilityMap(
        map, clampedInt(pixels.width, 0, image.width), clampedInt(pixels.height, 0, image.height), thresholds);
    for (DetectedTextLine& line : lines) {
        line.box.x += pixels.x;
        line.box.y += pixels.y;
        // Box and corners are separate fields and must move together: with a region at (100, 50),
        // a point at (10, 5) becomes (110, 55).
        for (Point* p : {&line.topLeft, &line.topRight, &line.bottomRight, &line.bottomLeft}) {
            p->x += pixels.x;
            p->y += pixels.y;
        }
    }
    return lines;
}

} // namespace norvale
