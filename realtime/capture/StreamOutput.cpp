// Frame intake on the stream's thread.
#include "realtime/capture/StreamOutput.h"

#include <memory>

namespace norvale {

std::optional<PixelBuffer> copyBGRAPixelBuffer(const CaptureSample& sample) {
    // The size tests come before the cast, so a negative width never turns into a huge
    // std::size_t, and width times 4 is computed in that wider type.
    if (sample.format != CapturePixelFormat::bgra8 || sample.pixels == nullptr || sample.width <= 0 ||
        sample.height <= 0 || sample.bytesPerRow < static_cast<std::size_t>(sample.width) * 4)
        return std::nullopt;
    PixelBuffer copy;
    copy.width = sample.width;
    copy.height = sample.height;
    copy.bytesPerRow = static_cast<std::size_t>(sample.width) * 4;
    copy.bytes.reserve(copy.bytesPerRow * static_cast<std::size_t>(sample.height));
    for (int y = 0; y < sample.height; ++y) {
        // The two strides differ for a padded source: a sample 2 pixels wide with 16 bytes per row
        // is read at offsets 0, 16, 32, while its copied rows lie at 0, 8, 16.
        const std::uint8_t* row = sample.pixels + static_cast<std::size_t>(y) * sample.bytesPerRow;
        copy.bytes.insert(copy.bytes.end(), row, row + copy.bytesPerRow);
    }
    return copy;
}

void StreamOutput::receive(const CaptureSample& sample) {
    std::optional<PixelBuffer> copy = copyBGRAPixelBuffer(sample);
    if (copy && onFrame)
        onFrame(std::make_shared<const PixelBuffer>(std::move(*copy)));
}

} // namespace norvale
