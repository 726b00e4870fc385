// Synthetic BGRA frames for the pipeline tests: a tall page of textured text lines on white, seen through
// a window that can scroll over it.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "imagecore/OCRLine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvale::testing {

struct PageLine {
    std::string text;
    Rect box; // page pixels, top-left origin
};

// A page of lines. Each line's pixels are noise seeded by its text, so two lines with different texts
// never share pixels and a changed text changes the pixels.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<PageLine> lines;

    static std::uint8_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
        std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<std::uint8_t>(h ^ (h >> 16));
    }

    static std::uint32_t seedOf(const std::string& text) {
        std::uint32_t seed = 2166136261u;
        for (unsigned char c : text)
            seed = (seed ^ c) * 16777619u;
        return seed;
    }

    // The window of `width` × `height` pixels whose top-left corner is at (left, top) of the page.
    SharedPixelBuffer frame(int left, int top, int frameWidth, int frameHeight) const {
        PixelBuffer image = PixelBuffer::blank(frameWidth, frameHeight);
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x) {
                std::uint8_t* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
                pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
                double px = x + left + 0.5, py = y + top + 0.5;
                for (const PageLine& line : lines)
                    if (px >= line.box.minX() && px < line.box.maxX() && py >= line.box.minY() &&
                        py < line.box.maxY()) {
                        std::uint8_t value = noise(x + left, y + top, seedOf(line.text));
                        pixel[0] = value;
                        pixel[1] = static_cast<std::uint8_t>(value / 2);
                        pixel[2] = static_cast<std::uint8_t>(255 - value);
                    }
            }
        return std::make_shared<const PixelBuffer>(std::move(image));
    }
};

// A textured frame with no lines: noise everywhere, seeded by `seed`, shifted so that the frame shows
// the noise field from (left, top).
inline SharedPixelBuffer noiseFrame(int width, int height, int left, int top, std::uint32_t seed = 7) {
    PixelBuffer image = PixelBuffer::blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
            // Blocks of 3 × 3 pixels: some low-frequency structure, as text has.
            std::uint8_t value = Page::noise((x + left) / 3, (y + top) / 3, seed);
            pixel[0] = value;
            pixel[1] = static_cast<std::uint8_t>(255 - value);
            pixel[2] = static_cast<std::uint8_t>(value / 3);
            pixel[3] = 255;
        }
    return std::make_shared<const PixelBuffer>(std::move(image));
}

} // namespace norvale::testing

namespace norvale {
// Rectangles in test failure messages.
inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}
} // namespace norvale
