// Incremental recognition: tile comparison, motion compensation, regions grown to paragraphs, the edge
// guard and line stability.
#include "realtime/pipeline/RealtimeRegionRecognizer.h"

#include "imagecore/TextRecognizer.h"
#include "realtime/pipeline/RecognitionPipeline.h"
#include "realtime/pipeline/ScreenMotionTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace norvale {
namespace {

constexpr int tileSide = 96;
constexpr double motionAreaShare = 0.3;   // more change than this tries motion compensation
// Relative to the change found without a shift: if 400,000 pixels had changed, the shift must
// leave fewer than 260,000.
constexpr double shiftedAreaShare = 0.65; // a shift must leave less change than this share
constexpr std::size_t maximumRegions = 6;
constexpr double maximumRegionArea = 0.65;
constexpr double stableLineDistance = 8; // pixels
constexpr double stableLineMargin = 4;   // pixels around a line whose bytes must be unchanged
// Coordinates beyond this are no pixel of any frame; keeps every conversion to int in range.
constexpr double coordinateLimit = 1 << 28;

const Rect unitSquare{0, 0, 1, 1};

bool isFinite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Overlap with positive area.
bool intersects(const Rect& a, const Rect& b) {
    return !a.intersected(b).isEmpty();
}

// Shared edges count as inside, so a rectangle contains itself.
bool contains(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// The union, left exactly as `rect` when it already holds `other`, so repeated growth reaches a fixed
// point instead of drifting in the last bit.
Rect unitedWith(const Rect& rect, const Rect& other) {
    return contains(rect, other) ? rect : rect.united(other);
}

// A rectangle already inside is returned untouched, which keeps its exact bits for the equality
// test that ends the growth loop.
Rect clippedToUnit(const Rect& rect) {
    return contains(unitSquare, rect) ? rect : rect.intersected(unitSquare);
}

Rect grown(const Rect& rect, double marginX, double marginY) {
    return rect.insetBy(-marginX, -marginY);
}

double area(const Rect& rect) {
    return rect.width * rect.height;
}

// Overlaps count twice, so the result is a true covered area just for rectangles that do not
// overlap, as tiles and merged regions do not. The unit is that of the input: pixels for tiles,
// shares of the frame for regions.
double totalArea(const std::vector<Rect>& rects) {
    double sum = 0;
    for (const Rect& rect : rects)
        sum += area(rect);
    return sum;
}

} // namespace

// The result borrows both buffers' bytes, so the buffers must outlive it.
std::optional<FramePixels> framePixels(const PixelBuffer& previous, const PixelBuffer& current) {
    if (!previous.hasPixels() || !current.hasPixels() || previous.width != current.width ||
        previous.height != current.height)
        return std::nullopt;
    return FramePixels{current.width,        current.height,       previous.bytes.data(),
                       current.bytes.data(), previous.bytesPerRow, current.bytesPerRow};
}

// `rect` lies in the previous frame and is compared with the same rectangle moved by (dx, dy) in
// the current one. What cannot be compared, such as an empty, non-finite or out-of-frame
// rectangle, counts as different, so callers treat it as changed.
bool pixelRectMatches(int dx, int dy, const Rect& rect, const FramePixels& pixels) {
    Rect r = rect.integral();
    if (!isFinite(r) || std::fabs(r.x) > coordinateLimit || std::fabs(r.y) > coordinateLimit ||
        r.width > coordinateLimit || r.height > coordinateLimit)
        return false;
    // The 64-bit type keeps the sums of position, size and shift below from overflowing.
    const long long x = static_cast<long long>(r.x), y = static_cast<long long>(r.y);
    const long long w = static_cast<long long>(r.width), h = static_cast<long long>(r.height);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > pixels.width || y + h > pixels.height || x + dx < 0 ||
        y + dy < 0 || x + dx + w > pixels.width || y + dy + h > pixels.height)
        return false;
    // Four bytes per pixel. Just the rectangle's own bytes are compared, so row padding and
    // differing row strides have no effect.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (long long i = 0; i < h; ++i) {
        const std::uint8_t* before = pixels.previousBase +
                                     static_cast<std::size_t>(y + i) * pixels.previousBytesPerRow +
                                     static_cast<std::size_t>(x) * 4;
        const std::uint8_t* after = pixels.currentBase +
                                    static_cast<std::size_t>(y + dy + i) * pixels.currentBytesPerRow +
                                    static_cast<std::size_t>(x + dx) * 4;
        if (std::memcmp(before, after, rowBytes) != 0)
            return false;
    }
    return true;
}

// Returns rectangles in the current frame's pixels, with neighbouring changed tiles of one row
// joined. Tiles at the right and bottom edges are cut to the frame: a width of 200 gives tiles of
// 96, 96 and 8.
std::vector<Rect> changedTiles(int dx, int dy, const FramePixels& pixels) {
    std::vector<Rect> tiles;
    for (int y = 0; y < pixels.height; y += tileSide) {
        const int height = std::min(tileSide, pixels.height - y);
        std::optional<Rect> run;
        for (int x = 0; x < pixels.width; x += tileSide) {
            const int width = std::min(tileSide, pixels.width - x);
            Rect tile{double(x), double(y), double(width), double(height)};
            // Looks up where the tile's content was before the shift. With dy = -50 the content
            // moved up, so tiles at the bottom look 50 pixels below the old frame and count as
            // changed, which is right for newly exposed content.
            bool unchanged = pixelRectMatches(dx, dy, {tile.x - dx, tile.y - dy, tile.width, tile.height}, pixels);
            if (unchanged) {
                if (run)
                    tiles.push_back(*std::exchange(run, std::nullopt));
            } else {
                // Changed tiles at x = 96 and x = 192 become one rectangle at 96 with width 192;
                // the first unchanged tile closes the run.
                run = run ? Rect{run->x, run->y, run->width + width, run->height} : tile;
            }
        }
        if (run)
            tiles.push_back(*run);
    }
    return tiles;
}

// Returns rectangles without overlaps, in a fixed order by minY and then minX. Rectangles that
// just touch stay separate, and empty or non-finite ones are dropped.
std::vector<Rect> mergeRegions(const std::vector<Rect>& rects) {
    std::vector<Rect> merged;
    for (Rect rect : rects) {
        if (rect.isEmpty() || !isFinite(rect))
            continue;
        rect = rect.standardized();
        for (std::size_t i = 0; i < merged.size();) {
            if (intersects(merged[i], rect)) {
                rect = unitedWith(rect, merged[i]);
                merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i));
                // The enlarged rectangle may now overlap one that was already passed, so the
                // search starts again. Each restart follows an erase, so it ends.
                i = 0;
            } else {
                ++i;
            }
        }
        merged.push_back(rect);
    }
    // The fixed order lets changedRegions detect a settled set by comparing two lists directly.
    std::stable_sort(merged.begin(), merged.end(), [](const Rect& a, const Rect& b) {
        return a.minY() < b.minY() || (a.minY() == b.minY() && a.minX() < b.minX());
    });
    return merged;
}

namespace {

// Recognition with the image core, which reads RGBA: the copy of the last frame is kept, so the regions of
// one frame share one conversion.
RealtimeRegionRecognizer::Recognize imageCoreRecognition() {
    // The weak pointer identifies the converted frame without keeping it alive. Once that frame is
    // gone, lock() gives null, which differs from any frame passed in, so a new frame at the same
    // address is not mistaken for it.
    struct Converted {
        std::weak_ptr<const PixelBuffer> frame;
        std::optional<PixelImage> image;
    };
    // Copies of the returned function share this cache, and it has no lock, so calls must not
    // overlap.
    auto converted = std::make_shared<Converted>();
    return [converted](const SharedPixelBuffer& frame, const Rect& region) {
        if (!frame)
            return std::vector<OCRLine>{};
        if (converted->frame.lock() != frame) {
            converted->image = rgbaImage(*frame);
            converted->frame = frame;
        }
        if (!converted->image)
            return std::vector<OCRLine>{};
        return TextRecognizer::recognize(*converted->image, region);
    };
}

} // namespace

// Inside the initialisers the names mean the parameters, not the members; an empty function
// selects the default.
RealtimeRegionRecognizer::RealtimeRegionRecognizer(Recognize recognize, UptimeClock clock)
    : recognize(recognize ? std::move(recognize) : imageCoreRecognition()),
      clock(clock ? std::move(clock) : UptimeClock(systemUptimeSeconds)) {}

// Tries to read just the changed regions and falls back to the whole frame, with the reason in the
// result. The reuse relies on the lines of the last call and the paragraphs last given to commit,
// so the caller should commit the paragraphs of each result before the next frame.
RegionRecognitionResult RealtimeRegionRecognizer::process(const SharedPixelBuffer& frame, std::int64_t generation,
                                                          const Rect& capture) {
    const double now = clock();
    std::optional<RegionRecognitionResult> result;
    std::string reason;
    // A null frame also takes the full pass and is then stored as the previous one, so the frame
    // after it is treated as first again.
    if (!previous || !frame)
        reason = "first";
    else if (this->capture != capture || this->generation != generation || previous->width != frame->width ||
             previous->height != frame->height)
        reason = "capture";
    else if (now - lastFull >= fullPassInterval)
        reason = "interval";
    else
        result = changedRegions(previous, frame, reason);
    // Also reached when changedRegions gave up partway; its partial lines are discarded and the
    // whole frame is read.
    if (!result) {
        std::vector<OCRLine> recognised = recognize(frame, unitSquare);
        lastFull = now;
        result = RegionRecognitionResult{std::move(recognised), {unitSquare}, 0, false, std::move(reason)};
    }
    // The remaining state is replaced after recognition has returned, so a recogniser that throws
    // leaves the previous frame and its lines paired.
    previous = frame;
    this->capture = capture;
    this->generation = generation;
    lines = result->lines;
    return std::move(*result);
}

// Replaces the whole list. These rectangles make a changed region grow to full paragraphs on the
// next frame.
void RealtimeRegionRecognizer::commit(const std::vector<TextParagraph>& extracted) {
    paragraphs.clear();
    for (const TextParagraph& paragraph : extracted)
        paragraphs.push_back(paragraph.boundingBox);
}

// The capture rectangle and generation may stay as they are, because process does not look at them
// while there is no previous frame.
void RealtimeRegionRecognizer::reset() {
    previous.reset();
    lines.clear();
    paragraphs.clear();
    lastFull = -std::numeric_limits<double>::infinity();
}

// Returns nothing, with the reason set, when a full pass is needed. Otherwise it finds the changed
// tiles, explains them by a shift if possible, grows them into regions, reads those and carries
// over the other lines. It leaves the members unchanged, so giving up at any step needs no
// undoing.
std::optional<RegionRecognitionResult> RealtimeRegionRecognizer::changedRegions(const SharedPixelBuffer& previousFrame,
                                                                                const SharedPixelBuffer& currentFrame,
                                                                                std::string& fullPassReason) {
    std::optional<FramePixels> pixels = framePixels(*previousFrame, *currentFrame);
    if (!pixels) {
        fullPassReason = "capture";
        return std::nullopt;
    }
    const double width = pixels->width, height = pixels->height;
    std::vector<Rect> tiles = changedTiles(0, 0, *pixels);
    const double changedArea = totalArea(tiles);

    int shiftX = 0, shiftY = 0;
    // Motion is worth estimating just when there are lines to carry along. In a 1000 by 800 frame,
    // more than 240,000 changed pixels are needed.
    if (changedArea > motionAreaShare * width * height && !lines.empty()) {
        ScreenMotionTracker tracker;
        const Rect whole{0, 0, width, height};
        // The first call gives the new tracker its starting frame and its result is ignored; the
        // second yields the motion between the two frames.
        tracker.estimate(previousFrame, std::nullopt, whole);
        std::optional<ScreenMotionTracker::Displacement> motion = tracker.estimate(currentFrame, std::nullopt, whole);
        // Moves of less than one pixel in total or of half the frame and more are ignored, and a
        // NaN fails these comparisons too.
        if (motion && std::fabs(motion->dx) + std::fabs(motion->dy) >= 1 && std::fabs(motion->dx) < 0.5 * width &&
            std::fabs(motion->dy) < 0.5 * height) {
            const int dx = static_cast<int>(std::lround(motion->dx)), dy = static_cast<int>(std::lround(motion->dy));
            std::vector<Rect> shifted = changedTiles(dx, dy, *pixels);
            // The estimate is trusted just as far as the pixels confirm it: without a clear drop
            // in changed area the shift stays zero and the plain tiles are used.
            if (totalArea(shifted) < shiftedAreaShare * changedArea) {
                shiftX = dx;
                shiftY = dy;
                tiles = std::move(shifted);
            }
        }
    }

    // Pixel y runs down and unit y runs up, so the sign flips: shiftY = -80 at height 800 gives
    // normalY = 0.1.
    const double normalX = shiftX / width, normalY = -shiftY / height;
    std::vector<OCRLine> shiftedLines;
    shiftedLines.reserve(lines.size());
    // Every line is kept, even one now outside the frame, so that index i here and in `lines`
    // means the same line; the stability check below needs both.
    for (const OCRLine& line : lines)
        shiftedLines.push_back(line.offsetBy(normalX, normalY));
    std::vector<Rect> shiftedParagraphs;
    for (const Rect& paragraph : paragraphs)
        shiftedParagraphs.push_back({paragraph.x + normalX, paragraph.y + normalY, paragraph.width, paragraph.height});

    // At least 48 pixels: a frame 1920 wide gives 0.025, while beyond 4000 the share of 0.012
    // takes over.
    const double marginX = std::max(0.012, 48 / width), marginY = std::max(0.012, 48 / height);
    std::vector<Rect> regions;
    for (const Rect& tile : tiles)
        regions.push_back(clippedToUnit(grown(unitRectFromPixels(tile, width, height), marginX, marginY)));
    // A paragraph the shift pushed partly over the frame's edge is read again, since its old lines
    // may now be cut off.
    for (const Rect& paragraph : shiftedParagraphs)
        if (!contains(unitSquare, paragraph) && intersects(unitSquare, paragraph))
            regions.push_back(clippedToUnit(grown(paragraph, marginX, marginY)));

    // Grow the regions to whole paragraphs until no region takes in another paragraph. Regions only grow
    // within the unit square, so this settles; the bound is a guard against a float that will not.
    std::vector<Rect> settled = mergeRegions(regions);
    // A region that grows may reach a paragraph it was already tested against, and merging may
    // enlarge it further, so the pass repeats until nothing changes.
    for (int round = 0; round < 1000; ++round) {
        std::vector<Rect> grownRegions;
        for (Rect region : settled) {
            for (const Rect& paragraph : shiftedParagraphs)
                if (intersects(paragraph, region))
                    region = clippedToUnit(unitedWith(region, grown(paragraph, marginX, marginY)));
            grownRegions.push_back(region);
        }
        std::vector<Rect> merged = mergeRegions(grownRegions);
        bool stable = settled.empty() || merged == settled;
        settled = std::move(merged);
        if (stable)
            break;
    }

    // Regions are rounded to whole pixels. The y axis needs no flip for this, because the frame
    // height is a whole number. Rounding can make neighbours overlap, hence the second merge.
    std::vector<Rect> snapped;
    for (const Rect& region : settled) {
        Rect pixelsRect =
            Rect{region.minX() * width, region.minY() * height, region.width * width, region.height * height}
                .integral();
        snapped.push_back(clippedToUnit(
            {pixelsRect.x / width, pixelsRect.y / height, pixelsRect.width / width, pixelsRect.height / height}));
    }
    std::vector<Rect> finalRegions = mergeRegions(snapped);
    if (finalRegions.size() > maximumRegions) {
        fullPassReason = "regions";
        return std::nullopt;
    }
    // No regions at all is a normal result: nothing changed and the lines are carried over. Merged
    // regions do not overlap, so their sum is the real share of the frame.
    if (!finalRegions.empty() && totalArea(finalRegions) >= maximumRegionArea) {
        fullPassReason = "area";
        return std::nullopt;
    }

    RegionRecognitionResult result;
    // A line that touches a region is left out here because that region is read again; keeping it
    // would give the line twice.
    for (const OCRLine& line : shiftedLines) {
        if (!contains(unitSquare, line.boundingBox))
            continue;
        if (std::none_of(finalRegions.begin(), finalRegions.end(),
                         [&](const Rect& region) { return intersects(region, line.boundingBox); }))
            result.lines.push_back(line);
    }
    // Counted before the regions are read, so previous lines kept by the stability check below are
    // not included.
    result.reusedLines = static_cast<std::int64_t>(result.lines.size());

    for (const Rect& region : finalRegions) {
        std::vector<OCRLine> recognised = recognize(currentFrame, region);
        for (const OCRLine& line : recognised) {
            const Rect box = line.boundingBox.standardized();
            const double toleranceX = std::max(12 / width, 0.8 * box.height);
            const double toleranceY = std::max(16 / height, 1.5 * box.height);
            // A line this close to an inner edge may continue beyond the region: read the whole frame.
            if ((region.minX() > 0 && box.minX() - region.minX() < toleranceX) ||
                (region.maxX() < 1 && region.maxX() - box.maxX() < toleranceX) ||
                (region.minY() > 0 && box.minY() - region.minY() < toleranceY) ||
                (region.maxY() < 1 && region.maxY() - box.maxY() < toleranceY)) {
                fullPassReason = "edge \"" + line.text + "\"";
                return std::nullopt;
            }
        }
        // Keep the previous line object where the text, the place and the pixels are the same, so the
        // line's geometry and glyph boxes stay steady from frame to frame.
        std::optional<FramePixels> stablePixels = framePixels(*previousFrame, *currentFrame);
        for (const OCRLine& line : recognised) {
            if (!stablePixels) {
                result.lines.push_back(line);
                continue;
            }
            // Searches the shifted lines, not the result, because the old lines inside a region
            // were left out of the result above. Among lines with the same text the nearest wins,
            // which separates repeated labels.
            std::optional<std::size_t> chosen;
            double chosenDistance = 0;
            for (std::size_t i = 0; i < shiftedLines.size(); ++i) {
                if (shiftedLines[i].text != line.text)
                    continue;
                double distance = std::fabs(shiftedLines[i].boundingBox.midX() - line.boundingBox.midX()) +
                                  std::fabs(shiftedLines[i].boundingBox.midY() - line.boundingBox.midY());
                if (!chosen || distance < chosenDistance) {
                    chosen = i;
                    chosenDistance = distance;
                }
            }
            bool keepPrevious = false;
            if (chosen) {
                const Rect& candidate = shiftedLines[*chosen].boundingBox;
                // Built from the unshifted line, because pixelRectMatches expects old-frame
                // coordinates and adds the shift itself.
                Rect proof = grown(pixelRectFromUnit(lines[*chosen].boundingBox, width, height), stableLineMargin,
                                   stableLineMargin)
                                 .integral()
                                 .intersected({0, 0, width, height});
                // The centre may differ by less than 8 pixels on each axis; the pixel comparison
                // comes last, so it runs just for lines that are close enough.
                keepPrevious = std::fabs(candidate.midX() - line.boundingBox.midX()) * width < stableLineDistance &&
                               std::fabs(candidate.midY() - line.boundingBox.midY()) * height < stableLineDistance &&
                               pixelRectMatches(shiftX, shiftY, proof, *stablePixels);
            }
            // The shifted copy is kept, so the old geometry follows the moved content.
            result.lines.push_back(keepPrevious ? shiftedLines[*chosen] : line);
        }
    }
    result.regions = std::move(finalRegions);
    result.moved = shiftX != 0 || shiftY != 0;
    return result;
}

} // namespace norvale
