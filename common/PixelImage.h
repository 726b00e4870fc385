// The image core's plain image: 8-bit RGBA (premultiplied alpha) or grey rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvale {

struct PixelImage {
    enum class Format {
        rgba8Premultiplied, // 4 bytes a pixel: red, green, blue, alpha
        grey8,              // 1 byte a pixel
    };

    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0; // at least width × bytesPerPixel(); rows may be padded
    Format format = Format::rgba8Premultiplied;
    std::vector<std::uint8_t> bytes; // height × bytesPerRow

    int bytesPerPixel() const { return format == Format::grey8 ? 1 : 4; }

    // True when the sizes agree with each other and with the buffer.
    bool isValid() const {
        return width > 0 && height > 0 && bytesPerRow >= static_cast<std::size_t>(width) * bytesPerPixel() &&
               bytes.size() >= static_cast<std::size_t>(height) * bytesPerRow;
    }

    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * bytesPerRow; }

    // A blank (all zero) image of the given size and format, rows unpadded.
    static PixelImage blank(int width, int height, Format format) {
        PixelImage image;
        image.width = width;
        image.height = height;
        image.format = format;
        image.bytesPerRow = static_cast<std::size_t>(width) * image.bytesPerPixel();
        image.bytes.assign(image.bytesPerRow * static_cast<std::size_t>(height), 0);
        return image;
    }
};

} // namespace norvale
