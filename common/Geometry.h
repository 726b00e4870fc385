// Plain rectangles and points, and the one conversion between the image core's unit square
// (bottom-left origin, y up) and image pixels (top-left origin, y down).
#pragma once

#include <algorithm>
#include <cmath>

namespace norvale {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// A rectangle given by its origin and size; the size may be negative until standardised.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;

    // The same rectangle with non-negative width and height.
    Rect standardized() const {
        return {width < 0 ? x + width : x, height < 0 ? y + height : y, std::fabs(width), std::fabs(height)};
    }
    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(std::fabs(width) > 0) || !(std::fabs(height) > 0); }

    // Smallest rectangle holding both; an empty rectangle contributes nothing.
    Rect united(const Rect& other) const {
        if (isEmpty())
            return other.standardized();
        if (other.isEmpty())
            return standardized();
        double left = std::min(minX(), other.minX());
        double bottom = std::min(minY(), other.minY());
        return {left, bottom, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - bottom};
    }

    // The overlap of both, or an empty rectangle at the origin when they do not overlap.
    Rect intersected(const Rect& other) const {
        double left = std::max(minX(), other.minX());
        double bottom = std::max(minY(), other.minY());
        double right = std::min(maxX(), other.maxX());
        double top = std::min(maxY(), other.maxY());
        if (!(right > left) || !(top > bottom))
            return {};
        return {left, bottom, right - left, top - bottom};
    }

    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const {
        double left = std::floor(minX()), bottom = std::floor(minY());
        return {left, bottom, std::ceil(maxX()) - left, std::ceil(maxY()) - bottom};
    }

    Rect insetBy(double dx, double dy) const {
        Rect r = standardized();
        return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
    }
};

// A coordinate limited to [low, high] before it becomes an int (truncated); NaN counts as low. Keeps
// every float-to-int conversion of pixel coordinates in range.
inline int clampedInt(double value, int low, int high) {
    if (!(value > low))
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

// A unit-square rectangle (y up) of an image `imageWidth` × `imageHeight` pixels, in pixels with the
// origin at the top-left corner (y down).
inline Rect pixelRectFromUnit(const Rect& unit, double imageWidth, double imageHeight) {
    Rect r = unit.standardized();
    return {r.x * imageWidth, (1 - r.maxY()) * imageHeight, r.width * imageWidth, r.height * imageHeight};
}

// The inverse of pixelRectFromUnit.
inline Rect unitRectFromPixels(const Rect& pixels, double imageWidth, double imageHeight) {
    Rect r = pixels.standardized();
    return {r.x / imageWidth, 1 - r.maxY() / imageHeight, r.width / imageWidth, r.height / imageHeight};
}

inline Point unitPointFromPixels(const Point& pixel, double imageWidth, double imageHeight) {
    return {pixel.x / imageWidth, 1 - pixel.y / imageHeight};
}

inline Point pixelPointFromUnit(const Point& unit, double imageWidth, double imageHeight) {
    return {unit.x * imageWidth, (1 - unit.y) * imageHeight};
}

} // namespace norvale
