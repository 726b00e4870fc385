// Cutting and composing still display images for the capture fallback.
#include "realtime/capture/DisplayImageCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvale {
namespace {

// The largest canvas side made here; a capture rectangle is a panel on a screen, far below it.
constexpr int maximumSide = 1 << 15;

// Both origin and size are compared, each strictly below the tolerance, so a value that is not a
// number makes the answer false.
bool agreesWithin(const Rect& a, const Rect& b, double tolerance) {
    return std::fabs(a.minX() - b.minX()) < tolerance && std::fabs(a.minY() - b.minY()) < tolerance &&
           std::fabs(a.width - b.width) < tolerance && std::fabs(a.height - b.height) < tolerance;
}

// Expects whole-number edges that lie inside the image, which displayImageCropRect gives; nothing
// here checks the bounds again before the rows are copied.
PixelBuffer cropped(const PixelBuffer& image, const Rect& cut) {
    int x = static_cast<int>(cut.x);
    int y = static_cast<int>(cut.y);
    PixelBuffer result = PixelBuffer::blank(static_cast<int>(cut.width), static_cast<int>(cut.height));
    // A pixel takes 4 bytes, hence the factor on x. Both rows are looked up through row(), so the
    // two images may differ in row length.
    for (int row = 0; row < result.height; ++row)
        std::memcpy(result.row(row), image.row(y + row) + static_cast<std::size_t>(x) * 4, result.bytesPerRow);
    return result;
}

// Draws `image` scaled (nearest pixel) into the target rectangle, clipped to the canvas.
void draw(const PixelBuffer& image, PixelBuffer& canvas, int left, int top, int width, int height) {
    // Width and height are divisors in the mapping below, so zero has to leave here.
    if (width <= 0 || height <= 0)
        return;
    for (int y = std::max(0, top); y < std::min(canvas.height, top + height); ++y) {
        // The product is taken in 64 bits because 32767 times a large image height can pass the
        // int range. With 100 source rows on 150 target rows, row 149 maps to 149 * 100 / 150 =
        // 99. When top is negative, y - top starts above 0, so the clipped part of the image is
        // skipped and not squeezed in.
        int sourceY = std::min(image.height - 1, static_cast<int>((std::int64_t(y - top) * image.height) / height));
        std::uint8_t* target = canvas.row(y);
        const std::uint8_t* source = image.row(sourceY);
        for (int x = std::max(0, left); x < std::min(canvas.width, left + width); ++x) {
            int sourceX = std::min(image.width - 1, static_cast<int>((std::int64_t(x - left) * image.width) / width));
            std::memcpy(target + static_cast<std::size_t>(x) * 4, source + static_cast<std::size_t>(sourceX) * 4, 4);
        }
    }
}

} // namespace

// The scale comes from the image's real size, not from the screen's stated one. Example: a 1440 x
// 900 screen at the origin with a 2880 x 1800 image gives 2 pixels per point; an intersection at x
// 100.3, y 200, 300 x 100 points, becomes left 200, right 801, top 1200, bottom 1400, so 601 x 200
// pixels.
std::optional<Rect> displayImageCropRect(const Rect& intersection, const Rect& screen, int imageWidth,
                                         int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0)
        return std::nullopt;
    // A screen side below one point counts as one, which keeps the division away from zero.
    double sx = imageWidth / std::max(screen.width, 1.0);
    double sy = imageHeight / std::max(screen.height, 1.0);
    double left = std::floor((intersection.minX() - screen.minX()) * sx);
    double top = std::floor((screen.maxY() - intersection.maxY()) * sy);
    double right = std::ceil((intersection.maxX() - screen.minX()) * sx);
    double bottom = std::ceil((screen.maxY() - intersection.minY()) * sy);
    // Written as a negated "inside" test because comparisons with a value that is not a number are
    // false, so such edges land here too.
    if (!(right >= 0 && left <= imageWidth && bottom >= 0 && top <= imageHeight))
        return std::nullopt; // wholly outside (or not a number)
    // The near edges stop one pixel short of the image's end, so x0 + 1 and y0 + 1 below still lie
    // within it.
    int x0 = clampedInt(left, 0, imageWidth - 1);
    int y0 = clampedInt(top, 0, imageHeight - 1);
    int x1 = std::max(x0 + 1, clampedInt(right, 0, imageWidth));
    int y1 = std::max(y0 + 1, clampedInt(bottom, 0, imageHeight));
    return Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
}

std::optional<PixelBuffer> captureDisplayImage(const std::vector<DisplayCaptureScreen>& screens, const Rect& rect,
                                               const DisplayImageFunction& displayImage) {
    if (!displayImage)
        return std::nullopt;
    Rect wanted = rect.standardized();
    if (wanted.isEmpty())
        return std::nullopt;
    const DisplayCaptureScreen* chosen = nullptr;
    Rect overlap;
    double largest = 0;
    for (const DisplayCaptureScreen& screen : screens) {
        Rect candidate = screen.frame.intersected(wanted).standardized();
        double area = candidate.width * candidate.height;
        // The negated comparison also drops an area that is not a number.
        if (candidate.isEmpty() || !(area > 1))
            continue;
        if (chosen == nullptr || area > largest) {
            chosen = &screen;
            overlap = candidate;
            largest = area;
        }
    }
    if (chosen == nullptr)
        return std::nullopt;
    std::optional<PixelBuffer> image = displayImage(chosen->displayID);
    if (!image || !image->hasPixels())
        return std::nullopt;
    std::optional<Rect> cut = displayImageCropRect(overlap, chosen->frame, image->width, image->height);
    if (!cut)
        return std::nullopt;
    PixelBuffer part = cropped(*image, *cut);
    // In this case the cut keeps the pixel size of the screen image; the canvas size below plays
    // no part.
    if (agreesWithin(overlap, wanted, 0.5))
        return part;

    // Rows count from the top, so the overlap's offset is measured from the rectangle's top edge.
    double scale = chosen->scale;
    int width = std::max(1, clampedInt(std::ceil(wanted.width * scale), 1, maximumSide));
    int height = std::max(1, clampedInt(std::ceil(wanted.height * scale), 1, maximumSide));
    PixelBuffer canvas = PixelBuffer::blank(width, height);
    std::fill(canvas.bytes.begin(), canvas.bytes.end(), 0xff);
    // Example at scale 2: a rectangle from x -50 to 250 on a screen starting at 0 overlaps from 0
    // to 250, so left is 100, right is 600, and the first 100 columns stay white.
    double left = std::floor((overlap.minX() - wanted.minX()) * scale);
    double top = std::floor((wanted.maxY() - overlap.maxY()) * scale);
    double right = std::ceil((overlap.maxX() - wanted.minX()) * scale);
    double bottom = std::ceil((wanted.maxY() - overlap.minY()) * scale);
    // Clamping before the subtraction keeps the differences below within 65536, so they cannot
    // overflow.
    int x0 = clampedInt(left, -maximumSide, maximumSide);
    int y0 = clampedInt(top, -maximumSide, maximumSide);
    draw(part, canvas, x0, y0, clampedInt(right, -maximumSide, maximumSide) - x0,
         clampedInt(bottom, -maximumSide, maximumSide) - y0);
    return canvas;
}

} // namespace norvale
