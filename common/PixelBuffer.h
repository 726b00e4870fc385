// A captured screen frame's pixels: 32-bit BGRA rows from the top, shared by the capture, the recognition
// pipeline and the screen cache, and never changed once captured. Owners compare frames by identity (the
// same shared object), so a frame is passed as `SharedPixelBuffer`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace norvale {

struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;     // at least width × 4; rows may be padded
    std::vector<std::uint8_t> bytes; // height × bytesPerRow; 4 bytes a pixel: blue, green, red, alpha

    // True when the sizes agree with each other and with the bytes; a buffer without pixels has no
    // readable rows and is never compared or recognised.
    bool hasPixels() const {
        return width > 0 && height > 0 && bytesPerRow >= static_cast<std::size_t>(width) * 4 &&
               bytes.size() >= static_cast<std::size_t>(height) * bytesPerRow;
    }

    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }

    // A black, fully transparent buffer of the given size with unpadded rows.
    static PixelBuffer blank(int width, int height) {
        PixelBuffer buffer;
        buffer.width = width;
        buffer.height = height;
        buffer.bytesPerRow = static_cast<std::size_t>(width > 0 ? width : 0) * 4;
        buffer.bytes.assign(buffer.bytesPerRow * static_cast<std::size_t>(height > 0 ? height : 0), 0);
        return buffer;
    }
};

using SharedPixelBuffer = std::shared_ptr<const PixelBuffer>;

// Whether two frames hold byte-equal pixels in the area of `columns` × `rows` pixels whose top-left pixel
// is (left, top). False when either buffer has no pixels or the area is empty or leaves either buffer.
// Costs one pass over the area's bytes: the cheap test of a still screen.
inline bool samePixels(const PixelBuffer& a, const PixelBuffer& b, int left, int top, int columns, int rows) {
    if (!a.hasPixels() || !b.hasPixels() || left < 0 || top < 0 || columns < 1 || rows < 1 ||
        columns > a.width - left || columns > b.width - left || rows > a.height - top || rows > b.height - top)
        return false;
    const std::size_t offset = static_cast<std::size_t>(left) * 4, length = static_cast<std::size_t>(columns) * 4;
    for (int y = top; y < top + rows; ++y)
        if (std::memcmp(a.row(y) + offset, b.row(y) + offset, length) != 0)
            return false;
    return true;
}

// Whether two frames of one size hold byte-equal pixels everywhere.
inline bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
    return a.width == b.width && a.height == b.height && samePixels(a, b, 0, 0, a.width, a.height);
}

} // namespace norvale
