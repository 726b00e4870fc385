// The PP-OCR text detector: finds the text lines of an image, any size, either polarity.
#pragma once

#include "common/PixelImage.h"
#include "platform/textlines/DetectionBoxes.h"
#include "platform/textlines/TextModelFiles.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace norvale {

class ModelNetwork;

// Not thread-safe (the network keeps per-run buffers): one detector per thread.
class TextLineDetector {
public:
    // Loads the model. Throws TextModelError.
    explicit TextLineDetector(const std::filesystem::path& modelFile);
    ~TextLineDetector();
    TextLineDetector(const TextLineDetector&) = delete;
    TextLineDetector& operator=(const TextLineDetector&) = delete;

    // The text lines inside `region` (image pixels, origin top-left; clamped to the image) of `image`,
    // in image pixels. The region is scaled so that its longer side is at most `maximumSide` pixels
    // (`longestSide` when 0) before detection. Throws TextModelError when the model fails.
    std::vector<DetectedTextLine> detect(const PixelImage& image, const Rect& region, int maximumSide = 0);
    std::vector<DetectedTextLine> detect(const PixelImage& image) {
        return detect(image, Rect{0, 0, double(image.width), double(image.height)});
    }

    // The probability map of a region, as the detector computes it (for inspection and tests).
    ProbabilityMap probabilityMap(const PixelImage& image, const Rect& region, int maximumSide = 0);

    int longestSide = 960;
    DetectionThresholds thresholds;

private:
    std::unique_ptr<ModelNetwork> network_;
};

} // namespace norvale
