// Recognition of a captured frame that reads only what changed since the previous frame and carries the
// lines of the unchanged parts over, shifted when the content scrolled.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "imagecore/OCRLine.h"
#include "imagecore/TextParagraph.h"
#include "realtime/pipeline/UptimeClock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace norvale {

// What one frame's recognition gave.
struct RegionRecognitionResult {
    std::vector<OCRLine> lines;   // the frame's lines: carried-over ones first, then each region's
    std::vector<Rect> regions;    // the unit-square regions that were recognised; (0, 0, 1, 1) for a full pass
    std::int64_t reusedLines = 0; // lines carried over without recognition
    bool moved = false;           // the carried-over lines were shifted
};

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

// The two frames as FramePixels, or nothing unless both are valid BGRA images of the same size.
std::optional<FramePixels> framePixels(const PixelImage& previous, const PixelImage& current);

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
class RealtimeRegionRecognizer {
public:
    // Recognises the text inside one region (unit square, bottom-left origin) of a frame and gives the
    // lines in the whole frame's unit square; throws what the recogniser throws.
    using Recognize = std::function<std::vector<OCRLine>(const PixelBuffer& frame, const Rect& region)>;

    // A full pass is forced when the last one started this long ago.
    static constexpr double fullPassInterval = 30;

    // By default recognises with the image core's text recogniser and reads the system uptime clock.
    explicit RealtimeRegionRecognizer(Recognize recognize = {}, UptimeClock clock = systemUptimeSeconds);

    // The lines of `frame` (BGRA). Compares with the previous frame when it has the same capture
    // rectangle (screen points), generation and pixel size and the last full pass is less than 30 s old,
    // recognising only the changed regions; otherwise, or when the comparison is not trustworthy,
    // recognises the whole frame. Keeps the frame as the next one's reference. Blocks for the
    // recognition; throws what `recognize` throws, keeping the previous reference.
    RegionRecognitionResult process(const PixelBuffer& frame, int generation, const Rect& capture);

    // Stores the bounding boxes of the paragraphs extracted from the last result's lines, so the next
    // frame grows changed regions to whole paragraphs. Call after every successful process.
    void commit(const std::vector<TextParagraph>& paragraphs);

    // Forgets the reference frame, its lines and paragraphs: the next frame is recognised in full.
    void reset();

private:
    std::optional<RegionRecognitionResult> changedRegions(const PixelBuffer& previousFrame,
                                                          const PixelBuffer& currentFrame);

    Recognize recognize;
    UptimeClock clock;
    PixelBuffer previous;
    Rect capture;
    int generation = -1;
    std::vector<OCRLine> lines;
    std::vector<Rect> paragraphs;
    double lastFull = -std::numeric_limits<double>::infinity();
};

} // namespace norvale
