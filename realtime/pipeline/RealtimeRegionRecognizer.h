// Recognition of a captured frame that reads only what changed since the previous frame and carries the
// lines of the unchanged parts over, shifted when the content scrolled.
#pragma once

#include "common/Geometry.h"
#include "common/PixelBuffer.h"
#include "imagecore/OCRLine.h"
#include "imagecore/TextParagraph.h"
#include "realtime/pipeline/RecognitionPipelineParts.h"
#include "realtime/pipeline/UptimeClock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// What one frame's recognition gave: the lines (carried-over ones first, then each region's), the
// unit-square regions recognised ((0, 0, 1, 1) for a full pass), how many lines were carried over without
// recognition, and whether they were shifted.
using RegionRecognitionResult = FrameTextRecognition::Result;

// Two frames of equal size, for byte comparisons. Pixels are 4 bytes (blue, green, red, alpha); rows are
// top down. The pointers are borrowed from frames the caller keeps alive.
struct FramePixels {
    int width = 0; // of the current frame, which the previous one matches
    int height = 0;
    const std::uint8_t* previousBase = nullptr;
    const std::uint8_t* currentBase = nullptr;
    std::size_t previousBytesPerRow = 0;
    std::size_t currentBytesPerRow = 0;
};

// The two frames as FramePixels, or nothing unless both have pixels and the same size.
std::optional<FramePixels> framePixels(const PixelBuffer& previous, const PixelBuffer& current);

// The changed 96 × 96 tiles (pixel rectangles, top-left origin) of the current frame when the previous
// frame's content is displaced by (dx, dy): a tile is unchanged when the previous frame's pixels at the
// tile's place before the move equal the current frame's pixels in the tile. Changed tiles that follow
// each other in a row come as one rectangle; rows top down, left to right.
std::vector<Rect> changedTiles(int dx, int dy, const FramePixels& pixels);

// True when the previous frame's pixels in `rect` (made integral) equal, byte for byte, the current
// frame's pixels in `rect` moved by (dx, dy); false when either rectangle is empty or not wholly inside
// the frame.
bool pixelRectMatches(int dx, int dy, const Rect& rect, const FramePixels& pixels);

// The rectangles with every overlapping group united into one, empty ones left out, sorted by minY,
// then minX (equal keys keep their order).
std::vector<Rect> mergeRegions(const std::vector<Rect>& rects);

// One per recognition pipeline, used only from its recognition thread; no lock.
class RealtimeRegionRecognizer final : public FrameTextRecognition {
public:
    // Recognises the text inside one region (unit square, bottom-left origin) of a frame and gives the
    // lines in the whole frame's unit square; throws what the recogniser throws.
    using Recognize = std::function<std::vector<OCRLine>(const SharedPixelBuffer& frame, const Rect& region)>;

    // A full pass is forced when the last one started this long ago.
    static constexpr double fullPassInterval = 30;

    // By default recognises with the image core's text recogniser (on an RGBA copy of the frame, made once
    // per frame) and reads the system uptime clock.
    explicit RealtimeRegionRecognizer(Recognize recognize = {}, UptimeClock clock = systemUptimeSeconds);

    // The lines of `frame`. Compares with the previous frame when it has the same capture
    // rectangle (screen points), generation and pixel size and the last full pass is less than 30 s old,
    // recognising only the changed regions; otherwise, or when the comparison is not trustworthy,
    // recognises the whole frame. Keeps the frame as the next one's reference. Blocks for the
    // recognition; throws what `recognize` throws, keeping the previous reference.
    RegionRecognitionResult process(const SharedPixelBuffer& frame, std::int64_t generation,
                                    const Rect& capture) override;

    // Stores the bounding boxes of the paragraphs extracted from the last result's lines, so the next
    // frame grows changed regions to whole paragraphs. Call after every successful process.
    void commit(const std::vector<TextParagraph>& paragraphs) override;

    // Forgets the reference frame, its lines and paragraphs: the next frame is recognised in full.
    void reset() override;

private:
    // Nothing, with the reason in `fullPassReason`, when the whole frame must be read instead.
    std::optional<RegionRecognitionResult> changedRegions(const SharedPixelBuffer& previousFrame,
                                                          const SharedPixelBuffer& currentFrame,
                                                          std::string& fullPassReason);

    Recognize recognize;
    UptimeClock clock;
    SharedPixelBuffer previous;
    Rect capture;
    std::int64_t generation = -1;
    std::vector<OCRLine> lines;
    std::vector<Rect> paragraphs;
    double lastFull = -std::numeric_limits<double>::infinity();
};

} // namespace norvale
