// Still images of the display under a capture rectangle, for the capture service's fallback: the
// display holding most of the rectangle, cut down to it, on a white canvas where it leaves that display.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace norvale {

// One screen as the fallback sees it.
struct DisplayCaptureScreen {
    std::uint32_t displayID = 0;
    Rect frame;       // screen coordinates (bottom-left origin, y up), standardized
    double scale = 1; // pixels per point

    bool operator==(const DisplayCaptureScreen&) const = default;
};

// Takes a still image of a whole display at its scale; nothing when it cannot.
using DisplayImageFunction = std::function<std::optional<PixelBuffer>(std::uint32_t displayID)>;

// The pixels of the screen image (w × h pixels of screen frame `screen`, rows from the top) that show
// `intersection`: whole pixels (origin rounded down, far edges up), inside the image, at least 1 × 1.
// Nothing when it lies wholly outside the image.
std::optional<Rect> displayImageCropRect(const Rect& intersection, const Rect& screen, int imageWidth, int imageHeight);

// An image of `rect` (screen coordinates): the screen that overlaps it most (by more than one square
// point; the earlier screen on a tie) is imaged and cut to the overlap; when the overlap is not the
// whole rectangle (within half a point), the cut is drawn at its place on an opaque white canvas of the
// rectangle's size at that screen's scale. Nothing when the rectangle is empty, overlaps no screen, or
// the image cannot be taken. Blocks for the image.
std::optional<PixelBuffer> captureDisplayImage(const std::vector<DisplayCaptureScreen>& screens, const Rect& rect,
                                               const DisplayImageFunction& displayImage);

} // namespace norvale
