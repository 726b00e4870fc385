// How far the screen content moved between two captured frames, in frame pixels.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "common/PixelImage.h"
#include "realtime/pipeline/PhaseCorrelation.h"

#include <optional>

namespace norvale {

// Registers a downscaled grey sample of each frame against the sample of the previous frame, so a call
// normally costs one downscale and one registration; the result is refined to whole frame pixels on
// the full-size frames when the sample was scaled down. Keeps the previous frame between calls. No lock:
// one instance is used from one thread.
class ScreenMotionTracker {
public:
    // The content's displacement from the previous frame to the current one, in frame pixels: x to the
    // right, y downwards (rows).
    struct Displacement {
        double dx = 0;
        double dy = 0;

        bool operator==(const Displacement&) const = default;
    };

    // The samples' longer side is at most this many pixels.
    static constexpr double maximumSampleSide = 512;
    // The viewport is grown by this much (capture units) to give the area the sample covers.
    static constexpr double viewportMargin = 160;

    // Measures `buffer` against the previous frame. `viewport` and `captureRect` share one unit
    // (screen points for the screen cache); the sample covers the viewport grown by 160, within the
    // capture, or the whole capture without a viewport. The same buffer object with the same capture
    // gives (0, 0) and changes nothing; a frame whose sampled pixels equal the previous frame's gives
    // (0, 0) at the cost of one comparison and becomes the previous frame. Gives nothing, and only stores the frame, on
    // the first call and after the capture rectangle or the frame size changed. Gives nothing without storing when the
    // area misses the capture or the frame has no pixels.
    std::optional<Displacement> estimate(const SharedPixelBuffer& buffer, const std::optional<Rect>& viewport,
                                         const Rect& captureRect);

    // The grey sample of the part `sample` of `buffer` scaled by `scale`: `sample` is in whole pixels
    // measured from the bottom of a frame `frameHeight` rows high; the result has round(side × scale)
    // pixels (at least 1) per side, each the mean of the frame pixels it covers (of two evenly spaced
    // rows of them where it covers more than two rows). Nothing for a buffer
    // without pixels or a sample outside it.
    static std::optional<PixelImage> makeSample(const PixelBuffer& buffer, int frameHeight, const Rect& sample,
                                                double scale);

private:
    std::optional<PixelImage> previous; // the sample of the previous frame
    GreySpectrum previousSpectrum;      // its spectrum, made on first use as a reference
    SharedPixelBuffer previousBuffer;
    Rect previousRect;
    Size previousSize;
    Rect previousSample;
};

} // namespace norvale
