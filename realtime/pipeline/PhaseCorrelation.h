// Translational registration of two grey images by phase correlation: how far the content of one
// image moved to give the other.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"

#include <complex>
#include <optional>
#include <vector>

namespace norvale {

// The windowed spectrum of a grey image, zero-padded to sizes the transform handles fast. Made once per
// image so a reference can be registered against many targets. Holds the non-negative horizontal
// frequencies only (the image is real): paddedHeight rows of paddedWidth / 2 + 1 values.
struct GreySpectrum {
    int width = 0; // of the image it was made from
    int height = 0;
    int paddedWidth = 0; // at least width and height, products of 2, 3 and 5
    int paddedHeight = 0;
    std::vector<std::complex<float>> values;

    bool isEmpty() const { return values.empty(); }
};

// The spectrum of `grey` (a grey8 image), or an empty one for an invalid or non-grey image. The
// transform plans are made once per padded size and thread and then reused; safe from any thread.
GreySpectrum greySpectrum(const PixelImage& grey);

// The displacement (x to the right, y downwards, in pixels, with sub-pixel precision) that carries the
// content of the reference image onto the target: target(x + dx, y + dy) ≈ reference(x, y). Nothing
// when the spectra are empty, of different sizes, or the result is not finite. Content without any
// structure (a flat image) gives (0, 0). Displacements of half the padded size or more wrap around.
std::optional<Point> phaseCorrelationShift(const GreySpectrum& reference, const GreySpectrum& target);

} // namespace norvale
