// The screen cache: storing patches with their screen pixels, finding them again on each frame (home,
// common shift, motion hint, bounded search), eviction and revision-guarded publication.
#include "realtime/pipeline/RealtimeScreenCache.h"

#include "common/text/HanCharacters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace norvale {
namespace {

constexpr int pixelTolerance = 4;       // per colour byte
constexpr int edgeThreshold = 40;       // blue-byte step that marks an edge pixel
constexpr std::size_t sampleCount = 24; // edge pixels checked before the whole region
constexpr std::size_t minimumEdges = 8; // fewer: the region is too plain to be found again
constexpr double recentUse = 1;         // seconds an entry counts as recently seen
constexpr int verticalSearch = 192;     // rows searched up and down
constexpr int ringSearch = 64;          // largest ring radius of the full search
constexpr int hintRadius = 3;           // rings searched around the motion hint
// A failed wide search tries 384 places above and below home and 16,512 more on the rings, so
// without this cap a few lost patches could hold up the whole frame.
constexpr int expensiveSearchesPerFrame = 2;
constexpr double overlapShare = 0.8;
constexpr double scaleTolerance = 0.001;
// Stays far enough below the int limit that a home position plus a motion hint plus a ring radius
// cannot overflow.
constexpr double coordinateLimit = 1 << 28;

bool isUsableFrame(const SharedPixelBuffer& frame) {
    return frame && frame->hasPixels();
}

// Rounded half away from zero, within a range no frame coordinate leaves.
int roundedPixel(double value) {
    return static_cast<int>(std::lround(std::clamp(value, -coordinateLimit, coordinateLimit)));
}

double area(const Rect& rect) {
    return rect.width * rect.height;
}

double overlapArea(const Rect& a, const Rect& b) {
    return area(a.intersected(b));
}

Rect offsetRect(const Rect& rect, double dx, double dy) {
    return {rect.x + dx, rect.y + dy, rect.width, rect.height};
}

// The stored pixel and the frame pixel agree in blue, green and red within the tolerance.
inline bool pixelMatches(const std::uint8_t* stored, const std::uint8_t* frame) {
    // Alpha is not compared. A byte that differs by 4 still agrees, one that differs by 5 does
    // not.
    return std::abs(stored[0] - frame[0]) <= pixelTolerance && std::abs(stored[1] - frame[1]) <= pixelTolerance &&
           std::abs(stored[2] - frame[2]) <= pixelTolerance;
}

bool pixelRunMatches(const std::uint8_t* stored, const std::uint8_t* frame, int count) {
    for (int i = 0; i < count; ++i)
        if (!pixelMatches(stored + 4 * i, frame + 4 * i))
            return false;
    return true;
}

// Whether the entry's pixels lie in the frame with their top-left corner at (x, y): the edge samples
// first, then every pixel.
bool matchesAt(const RealtimeScreenCache::Entry& entry, const PixelBuffer& frame, int x, int y) {
    // Subtracting the entry's size keeps the test free of overflow, and an entry larger than the
    // frame makes the limit negative, so every place is refused.
    if (x < 0 || y < 0 || x > frame.width - entry.width || y > frame.height - entry.height)
        return false;
    const std::size_t storedRow = static_cast<std::size_t>(entry.width) * 4;
    auto framePixel = [&](int column, int row) {
        return frame.row(y + row) + static_cast<std::size_t>(x + column) * 4;
    };
    // An index counts pixels row by row through the stored region: with a width of 50, index 120
    // is row 2, column 20. Sampling edges rejects most wrong places before the costly full
    // comparison.
    for (int index : entry.samples) {
        int row = index / entry.width, column = index % entry.width;
        if (!pixelMatches(entry.pixels.data() + static_cast<std::size_t>(index) * 4, framePixel(column, row)))
            return false;
    }
    for (int row = 0; row < entry.height; ++row)
        if (!pixelRunMatches(entry.pixels.data() + row * storedRow, framePixel(0, row), entry.width))
            return false;
    return true;
}

// Up to `count` of the indices, evenly spread: element i is index number ⌊size × i / n⌋.
std::vector<int> evenlySpacedSamples(const std::vector<int>& indices, std::size_t count) {
    // With 100 indices and a count of 24, the picks are numbers 0, 4, 8 and so on up to 95. With
    // 10 indices all are taken, and with none the loop does not run, so nothing is divided by
    // zero.
    std::size_t n = std::min(count, indices.size());
    std::vector<int> samples;
    for (std::size_t i = 0; i < n; ++i)
        samples.push_back(indices[indices.size() * i / n]);
    return samples;
}

struct Position {
    int x = 0;
    int y = 0;
};

} // namespace

RealtimeScreenCache::RealtimeScreenCache(OverlayModel& model, MainThreadPost postToMain, Options options)
    : model(model), postToMain(std::move(postToMain)), byteLimit(options.byteLimit),
      onMotion(std::move(options.onMotion)), lookup(std::move(options.lookup)),
      clock(options.clock ? std::move(options.clock) : UptimeClock(systemUptimeSeconds)) {}

RealtimeScreenCache::~RealtimeScreenCache() {
    frames.stop();
}

void RealtimeScreenCache::submitFrame(SharedPixelBuffer frame, const Rect& capture,
                                      const std::optional<Rect>& viewport) {
    frames.submit({std::move(frame), capture, viewport});
}

void RealtimeScreenCache::store(RenderedPatchList patches, SharedPixelBuffer frame, std::set<std::string> finalSources,
                                const Rect& capture) {
    queue.post([this, patches = std::move(patches), frame = std::move(frame), finalSources = std::move(finalSources),
                capture] { storeNow(patches, frame, finalSources, capture); });
}

void RealtimeScreenCache::setPaused(bool flag) {
    queue.post([this, flag] {
        // Repeating the current state must not raise the revision, which would cancel a
        // publication still waiting on the main thread.
        if (flag == paused)
            return;
        paused = flag;
        // Cancels publications posted before the change. While paused, storeNow still adds entries
        // but processFrame returns early, so resuming runs a forced pass to place them on the last
        // accepted frame.
        newRevision();
        if (!paused)
            processFrame(true);
    });
}

void RealtimeScreenCache::discardProvisional(std::set<std::string> sources) {
    if (sources.empty())
        return;
    queue.post([this, sources = std::move(sources)] {
        // Complete entries with the same source text stay; only those not yet marked final are
        // removed.
        std::erase_if(entries,
                      [&](const Entry& entry) { return !entry.complete && sources.count(entry.block.sourceText); });
        processFrame(false);
    });
}

void RealtimeScreenCache::stop() {
    frames.stop();
    queue.post([this] {
        // Set on the queue, so tasks that run after this one see it and neither accept frames nor
        // store patches. The new revision below makes publications already posted do nothing.
        stopped = true;
        entries.clear();
        latest.reset();
        newRevision();
    });
}

bool RealtimeScreenCache::waitUntilStopped(std::chrono::milliseconds timeout) {
    return queue.waitUntilDone(timeout);
}

std::vector<RealtimeScreenCache::Entry> RealtimeScreenCache::entriesSnapshot() {
    auto copy = std::make_shared<std::vector<Entry>>();
    // Copied on the queue because that is where the other tasks change the entries.
    queue.post([this, copy] { *copy = entries; });
    queue.waitUntilDone(std::chrono::seconds(1));
    return *copy;
}

void RealtimeScreenCache::newRevision() {
    // The counter is mirrored into the shared publication under its lock, since the main-thread
    // task compares against that copy.
    ++revision;
    std::lock_guard lock(publication->lock);
    publication->revision = revision;
}

void RealtimeScreenCache::acceptFrame(const FrameInput& input) {
    if (stopped || paused)
        return;
    if (latest && latest->frame == input.frame && latest->capture == input.capture)
        return;
    // What the newest frame showed stayed on screen until this one came (the capture takes no frame of
    // a still screen, or takes equal copies): entries found there are recent, so a scroll after a long
    // still spell is still followed by the motion-guided search.
    const double now = clock();
    // A patch found at 10 s whose next frame comes at 25 s gets 25 here, so processFrame sees an
    // age near 0 instead of 15 and still searches for it.
    for (Entry& entry : entries)
        if (entry.foundInLatest)
            entry.lastUsed = now;
    // The pixel comparison comes last because it costs the most and needs both frames usable.
    // Searches left over from the previous pass rule out this shortcut, otherwise entries that
    // missed their turn would wait until the screen changed.
    if (latest && !searchesLeftOver && latest->capture == input.capture && latest->viewport == input.viewport &&
        isUsableFrame(latest->frame) && isUsableFrame(input.frame) && samePixels(*latest->frame, *input.frame)) {
        // A still screen: every patch is where the previous frame showed it.
        latest->frame = input.frame;
        // No new revision is made, so a publication still waiting on the main thread remains
        // valid.
        return;
    }
    motionHint = motionTracker.estimate(input.frame, input.viewport, input.capture);
    // Converts frame pixels to capture units and flips the vertical sign, as frame rows grow
    // downwards and screen coordinates upwards. For a 2000 × 1000 frame of a 1000 × 500 capture, a
    // hint of (10, 20) is reported as (5, -10).
    if (motionHint && onMotion && input.frame && input.frame->width > 0 && input.frame->height > 0)
        onMotion({motionHint->dx * input.capture.width / input.frame->width,
                  -motionHint->dy * input.capture.height / input.frame->height},
                 input.capture);
    latest = input;
    processFrame(true);
}

void RealtimeScreenCache::storeNow(const RenderedPatchList& patches, const SharedPixelBuffer& frame,
                                   const std::set<std::string>& finalSources, const Rect& capture) {
    // The negated comparisons also reject NaN sizes, and the check keeps the scale below from
    // dividing by zero.
    if (stopped || !isUsableFrame(frame) || !(capture.width > 0) || !(capture.height > 0))
        return;
    const double now = clock();
    ++storeGeneration;
    const double width = frame->width, height = frame->height;
    const Size scale{width / capture.width, height / capture.height};

    for (const RenderedPatch& rendered : patches) {
        const TranslationBlock& block = rendered.block;
        // Text that came back unchanged or without Han characters is not kept as a translation.
        if (!rendered.patch || block.translatedText == block.sourceText || !containsHanCharacter(block.translatedText))
            continue;
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) { return entry.patch == rendered.patch; });
        // The same patch object was stored before: its pixels and place are kept, completeness can
        // only rise, and the new generation moves it forward in processFrame's order.
        if (same != entries.end()) {
            same->complete = same->complete || finalSources.count(block.sourceText) > 0;
            same->generation = storeGeneration;
            continue;
        }

        // The stored region spans both the source text and its patch with a 2-pixel margin.
        // Clipping it to the frame keeps the row copies below within bounds.
        const Rect source = pixelRectFromUnit(block.normalizedRect, width, height);
        const Rect region =
            source.united(rendered.patch->rect()).insetBy(-2, -2).integral().intersected({0, 0, width, height});
        if (!(region.width >= 1) || !(region.height >= 1))
            continue;
        const int regionWidth = static_cast<int>(region.width), regionHeight = static_cast<int>(region.height);
        const int left = static_cast<int>(region.x), top = static_cast<int>(region.y);
        // One region must stay under a quarter of the byte limit, so it cannot crowd out the rest.
        // With a limit of 64,000,000 bytes, a 2000 × 2000 region needs 16,000,000 and is refused.
        // The cast comes first so that the product is not computed in int.
        if (!(static_cast<std::size_t>(regionWidth) * regionHeight * 4 < byteLimit / 4))
            continue;

        Entry entry;
        entry.width = regionWidth;
        entry.height = regionHeight;
        const std::size_t rowBytes = static_cast<std::size_t>(regionWidth) * 4;
        entry.pixels.resize(rowBytes * regionHeight);
        for (int row = 0; row < regionHeight; ++row)
            std::memcpy(entry.pixels.data() + row * rowBytes,
                        frame->row(top + row) + static_cast<std::size_t>(left) * 4, rowBytes);
        std::vector<int> edges;
        for (int row = 0; row < regionHeight; ++row)
            for (int column = 1; column < regionWidth; ++column) {
                // Columns start at 1 because pixel[-4] is the blue byte of the left neighbour. A
                // step of 41 marks an edge, 40 does not.
                const std::uint8_t* pixel = entry.pixels.data() + row * rowBytes + static_cast<std::size_t>(column) * 4;
                if (std::abs(pixel[0] - pixel[-4]) > edgeThreshold)
                    edges.push_back(row * regionWidth + column);
            }
        // This comes before older entries are erased, so a plain region leaves the entry it would
        // have replaced in place.
        if (edges.size() < minimumEdges)
            continue;
        entry.samples = evenlySpacedSamples(edges, sampleCount);

        // Frame rows grow downwards and screen coordinates upwards, so the region's lowest row
        // gives the rectangle's minimum y. With scale 2 and a capture whose top is 500, rows 100
        // to 150 become y 425 to 450.
        const Rect screenRect{capture.minX() + region.minX() / scale.width,
                              capture.maxY() - region.maxY() / scale.height, region.width / scale.width,
                              region.height / scale.height};
        const double half = area(screenRect) / 2;
        auto covers = [&](const Entry& other) {
            return other.block.sourceText == block.sourceText && overlapArea(other.screenRect, screenRect) > half;
        };
        // Read before the erase below, which would invalidate it. An unfinished patch inherits
        // completeness when it repeats the translation of a complete one at the same place, so it
        // is not dropped later for being provisional.
        auto predecessor = std::find_if(entries.begin(), entries.end(), covers);
        entry.complete =
            finalSources.count(block.sourceText) > 0 || (predecessor != entries.end() && predecessor->complete &&
                                                         predecessor->block.translatedText == block.translatedText);
        std::erase_if(entries, covers);

        entry.block = block;
        entry.patch = rendered.patch;
        entry.scale = scale;
        entry.screenRect = screenRect;
        // Offsets are relative to the region's corner, so adding the place where the region is
        // found gives the new rectangle. A region at (200, 100) with its patch at (205, 104) has
        // offset (5, 4); found at (200, 60), it puts the patch at (205, 64).
        entry.patchOffset = offsetRect(rendered.patch->rect(), -region.minX(), -region.minY());
        entry.sourceOffset = offsetRect(source, -region.minX(), -region.minY());
        entry.generation = storeGeneration;
        entry.lastUsed = now;
        entries.push_back(std::move(entry));
    }
    evict();
    // When a frame was already accepted it is kept, as it may be newer than the one the patches
    // were cut from; the forced pass then looks for where the content has moved.
    if (!latest)
        latest = FrameInput{frame, capture, std::nullopt};
    processFrame(true);
}

void RealtimeScreenCache::evict() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.lastUsed > b.lastUsed; });
    std::size_t total = 0, keep = 0;
    // Keeps the longest run of most recently used entries that fits. With a limit of 100 and sizes
    // 60, 50 and 10, just the first stays: the run ends at the 50, even though the 10 would fit.
    for (; keep < entries.size() && keep < maximumEntries; ++keep) {
        total += entries[keep].pixels.size() + entries[keep].patch->byteCount();
        if (total > byteLimit)
            break;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
}

// Places the entries on the latest frame and publishes the result. With force, lost entries may
// get the wide search; without it only home, the common shift and the motion hint are tried.
void RealtimeScreenCache::processFrame(bool force) {
    if (stopped || paused || !latest || !isUsableFrame(latest->frame))
        return;
    const PixelBuffer& frame = *latest->frame;
    const Rect capture = latest->capture;
    if (!(capture.width > 0) || !(capture.height > 0))
        return;
    const double width = frame.width, height = frame.height;
    const Size scale{width / capture.width, height / capture.height};
    const double now = clock();

    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Newer entries go first and so claim a place before older ones. Sorting indices rather than
    // entries keeps the drop flags and the references in the loop valid.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].generation > entries[b].generation; });

    std::vector<Rect> acceptedSources;
    std::vector<std::shared_ptr<const ImagePatch>> acceptedPatches;
    std::vector<TranslationBlock> acceptedBlocks;
    std::vector<bool> drop(entries.size(), false);
    std::optional<Position> commonShift;
    int expensiveSearches = 0;
    // An unforced pass runs no wide searches, so it leaves the flag set for the next frame.
    if (force)
        searchesLeftOver = false;
    for (Entry& entry : entries)
        entry.foundInLatest = false;

    for (std::size_t index : order) {
        Entry& entry = entries[index];
        // A different scale means the stored pixels cannot match. The entry is skipped, not
        // dropped, and can be found again if the scale returns.
        if (!(std::fabs(entry.scale.width - scale.width) < scaleTolerance) ||
            !(std::fabs(entry.scale.height - scale.height) < scaleTolerance))
            continue;
        // Reverses the conversion made in storeNow, against the current capture. At scale 2, an
        // entry at x 100 has home column 200 when the capture starts at 0, and 180 when it starts
        // at 10.
        const int homeX = roundedPixel((entry.screenRect.minX() - capture.minX()) * scale.width);
        const int homeY = roundedPixel((capture.maxY() - entry.screenRect.maxY()) * scale.height);
        const bool recent = now - entry.lastUsed < recentUse;

        std::optional<Position> found;
        // The first match wins: once a place is found, further calls compare nothing and return
        // true.
        auto tryAt = [&](int x, int y) {
            if (!found && matchesAt(entry, frame, x, y))
                found = Position{x, y};
            return found.has_value();
        };
        // Rings of Chebyshev radius r around (cx, cy): rows top to bottom, each left to right, border only.
        auto tryRing = [&](int cx, int cy, int r) {
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if ((std::abs(dx) == r || std::abs(dy) == r) && tryAt(cx + dx, cy + dy))
                        return true;
            return false;
        };

        tryAt(homeX, homeY);
        // Content usually scrolls together, so the last displacement found in this pass is tried
        // next. If one entry moved by (0, -40), another with home (200, 300) is tried at (200,
        // 260).
        if (!found && commonShift)
            tryAt(homeX + commonShift->x, homeY + commonShift->y);
        if (!found && motionHint && std::fabs(motionHint->dx) + std::fabs(motionHint->dy) > 1 && recent) {
            // Rings 0 to 3 cover 49 places around the hinted one, nearest first, which absorbs
            // small errors in the estimate.
            const int cx = homeX + roundedPixel(motionHint->dx), cy = homeY + roundedPixel(motionHint->dy);
            for (int r = 0; r <= hintRadius && !found; ++r)
                tryRing(cx, cy, r);
        }
        const bool searchable = !found && force && recent && !entry.screenRect.intersected(capture).isEmpty();
        // The budget is spent, so this entry goes unsearched; the flag makes acceptFrame process
        // the next frame even if its pixels are equal.
        if (searchable && expensiveSearches >= expensiveSearchesPerFrame)
            searchesLeftOver = true;
        if (searchable && expensiveSearches < expensiveSearchesPerFrame) {
            ++expensiveSearches;
            for (int k = 1; k <= verticalSearch && !found; ++k)
                if (!tryAt(homeX, homeY + k))
                    tryAt(homeX, homeY - k);
            for (int r = 1; r <= ringSearch && !found; ++r) {
                // The column dx = 0 is left out because the vertical search has already covered
                // it, its reach of 192 rows being larger than the largest ring.
                for (int dy : {-r, r})
                    for (int dx = -r; dx <= r && !found; ++dx)
                        if (dx != 0)
                            tryAt(homeX + dx, homeY + dy);
                // The corners belong to the rows above, so the sides run from 1 - r to r - 1.
                for (int dx : {-r, r})
                    for (int dy = 1 - r; dy <= r - 1 && !found; ++dy)
                        tryAt(homeX + dx, homeY + dy);
            }
        }

        // A complete entry stays in case its text comes back, while a provisional one is dropped.
        // After a second unseen, a kept entry is tried only at home and at the common shift.
        if (!found) {
            if (!entry.complete)
                drop[index] = true;
            continue;
        }
        // Measured against the smaller source: an area of 200 with 170 inside an accepted one
        // exceeds the 160 allowed. The entry is then dropped for good, since one earlier in the
        // order already stands for that text.
        const Rect movedSource = offsetRect(entry.sourceOffset, found->x, found->y);
        bool covered = std::any_of(acceptedSources.begin(), acceptedSources.end(), [&](const Rect& accepted) {
            return overlapArea(movedSource, accepted) > overlapShare * std::min(area(movedSource), area(accepted));
        });
        if (covered) {
            drop[index] = true;
            continue;
        }
        if (found->x != homeX || found->y != homeY)
            commonShift = Position{found->x - homeX, found->y - homeY};
        // The found place becomes the next frame's home, so small movements add up without
        // widening the search.
        entry.screenRect = {capture.minX() + found->x / scale.width,
                            capture.maxY() - (found->y + entry.height) / scale.height, entry.screenRect.width,
                            entry.screenRect.height};
        entry.lastUsed = now;
        entry.foundInLatest = true;

        const Rect placedRect = offsetRect(entry.patchOffset, found->x, found->y);
        // The positioned copy is rebuilt only when its place or the frame size changes. The
        // original patch stays untouched, which storeNow relies on to recognise it by pointer.
        if (!entry.placedPatch || !(entry.placedRect == placedRect) ||
            !(entry.placedPatch->imageSize() == Size{width, height})) {
            entry.placedPatch = entry.patch->positioned(placedRect, {width, height});
            entry.placedRect = placedRect;
        }
        std::shared_ptr<const ImagePatch> patch = entry.placedPatch;
        const Rect& patchRect = patch->rect();
        // Measured against this patch's own area, so a large patch is not hidden by a small one
        // inside it. A hidden entry is left out of this publication but kept, and its source does
        // not block others.
        bool hidden = std::any_of(acceptedPatches.begin(), acceptedPatches.end(), [&](const auto& accepted) {
            return overlapArea(patchRect, accepted->rect()) > overlapShare * area(patchRect);
        });
        if (hidden)
            continue;
        acceptedSources.push_back(movedSource);
        TranslationBlock block = entry.block;
        // Changed on the copy only; the entry keeps the block as it was stored.
        block.normalizedRect = patch->normalizedRect();
        acceptedBlocks.push_back(std::move(block));
        acceptedPatches.push_back(std::move(patch));
    }

    // Runs backwards so that an erase does not shift the indices still to be checked.
    for (std::size_t i = entries.size(); i-- > 0;)
        if (drop[i])
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));

    // Raised even when nothing was found, because the empty lists must then replace the patches on
    // display.
    newRevision();
    // The task carries its own data and the revision it belongs to. If a newer revision exists
    // when it runs, it leaves the model alone, so an older result cannot overwrite a later one.
    postToMain([&model = model, publication = publication, published = revision, blocks = std::move(acceptedBlocks),
                capture, patches = std::move(acceptedPatches), lookup = lookup]() mutable {
        {
            std::lock_guard lock(publication->lock);
            if (publication->revision != published)
                return;
        }
        model.renderedPatches = std::move(patches);
        model.renderedCaptureRect = capture;
        // Counted before the blocks are moved away. With none, the status text stays as it was.
        const std::int64_t count = static_cast<std::int64_t>(blocks.size());
        model.blocks = std::move(blocks);
        if (count > 0)
            model.statusText = realtimeCompletedStatus(count, lookup);
    });
}

} // namespace norvale
