// The sample receiver of one capture stream: keeps BGRA frames and copies each into a buffer of its
// own before the stream reuses its memory.
#pragma once

#include "common/PixelBuffer.h"
#include "platform/screencapture/ScreenCaptureSystem.h"

#include <functional>
#include <optional>

namespace norvale {

// A copy of the sample's pixels in an unpadded buffer (each keeps its own row stride: bytes beyond
// width × 4 of a source row are not read); nothing when the sample is not 32-bit BGRA or its sizes or
// pixels are missing.
std::optional<PixelBuffer> copyBGRAPixelBuffer(const CaptureSample& sample);

class StreamOutput {
public:
    // Called on the stream's thread with each kept frame; set by the service right after construction,
    // before the stream starts.
    std::function<void(SharedPixelBuffer)> onFrame;

    // The stream's sample handler: drops what cannot be copied, silently, and hands the copy on.
    void receive(const CaptureSample& sample);
};

} // namespace norvale
