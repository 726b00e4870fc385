// Prints what the realtime window pays per captured frame to follow the screen: the motion estimate on
// a full display frame, with and without a viewport, the tile comparison of two frames, and the screen
// cache's processor time and model changes per second on a still screen showing five patches.
#include "realtime/pipeline/RealtimeRegionRecognizer.h"
#include "realtime/pipeline/RealtimeScreenCache.h"
#include "realtime/pipeline/ScreenMotionTracker.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace {

using namespace norvale;

// A 1920 × 1080 frame of text-like rows of noise, seen from row `top` of an endless page.
SharedPixelBuffer pageFrame(int top) {
    const int width = 1920, height = 1080;
    PixelBuffer image = PixelBuffer::blank(width, height);
    for (int y = 0; y < height; ++y) {
        const int pageRow = y + top;
        const bool text = pageRow % 36 < 22;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
            std::uint32_t h =
                static_cast<std::uint32_t>(x / 2) * 374761393u + static_cast<std::uint32_t>(pageRow / 2) * 668265263u;
            h = (h ^ (h >> 13)) * 1274126177u;
            std::uint8_t value = text && x > 100 && x < 1500 ? static_cast<std::uint8_t>(h >> 24) : 250;
            pixel[0] = pixel[1] = pixel[2] = value;
            pixel[3] = 255;
        }
    }
    return std::make_shared<const PixelBuffer>(std::move(image));
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The median processor time of the calling thread per run: what one core spends, however busy the
// machine is with other work.
double medianMilliseconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuSeconds();
        work();
        times.push_back((threadCpuSeconds() - start) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A still screen of 1920 × 1080 with five translated paragraphs, captured 15 times a second for three
// seconds: each capture is a new buffer holding the same pixels, as the X11 capture delivers them. Prints
// the processor time of the whole process per second of wall time (the capture's copy included) and how
// often the overlay model changed, each change being one redraw of the panel.
void stillScreenCost(const SharedPixelBuffer& screen) {
    std::mutex mainLock;
    std::vector<std::function<void()>> mainJobs;
    auto runMain = [&] {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mainLock);
            due.swap(mainJobs);
        }
        for (auto& job : due)
            job();
    };
    OverlayModel model;
    RealtimeScreenCache cache(model,
                              [&](std::function<void()> job) {
                                  std::lock_guard lock(mainLock);
                                  mainJobs.push_back(std::move(job));
                              },
                              {});
    const Rect capture{0, 0, 1920, 1080};
    const std::optional<Rect> viewport = Rect{580, 330, 760, 420};

    RenderedPatchList patches;
    for (int i = 0; i < 5; ++i) {
        // Paragraph rows of the page start every 36 rows; y of the unit rectangle is measured upwards.
        const Rect pixels{620, 360.0 + 72 * i, 600, 22};
        TranslationBlock block;
        block.sourceText = "paragraph " + std::to_string(i);
        block.translatedText = "译 paragraph " + std::to_string(i);
        block.normalizedRect = unitRectFromPixels(pixels, 1920, 1080);
        PixelImage image = PixelImage::blank(600, 22, PixelImage::Format::rgba8Premultiplied);
        patches.push_back({block, std::make_shared<const ImagePatch>(std::move(image), pixels, Size{1920, 1080}, 16)});
    }
    std::set<std::string> finals;
    for (const auto& patch : patches)
        finals.insert(patch.block.sourceText);
    cache.store(patches, screen, finals, capture);
    cache.waitUntilStopped(std::chrono::seconds(5));
    runMain();
    const std::size_t shown = model.renderedPatches.get().size();

    int changes = 0;
    model.objectWillChange.subscribe([&] { ++changes; });
    // Three seconds of captures; with `submit` false only the capture's copy is paid, as a baseline.
    auto coreShare = [&](bool submit) {
        const int frames = 45;
        const auto period = std::chrono::microseconds(1'000'000 / 15);
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            auto captured = std::make_shared<const PixelBuffer>(*screen);
            if (submit)
                cache.submitFrame(std::move(captured), capture, viewport);
            runMain();
            std::this_thread::sleep_until(wallStart + period * (i + 1));
        }
        cache.waitUntilStopped(std::chrono::seconds(5));
        runMain();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return std::make_pair(100 * (processCpuSeconds() - cpuStart) / wall, changes / wall);
    };
    const double copyOnly = coreShare(false).first;
    const auto [total, changesPerSecond] = coreShare(true);
    std::printf("still screen, 1920x1080 at 15 frames/s, %zu patches shown: %.1f %% of one core "
                "(%.1f %% of it the capture's copy), %.1f model changes/s (each a panel redraw)\n",
                shown, total, copyOnly, changesPerSecond);
}

} // namespace

int main() {
    std::vector<SharedPixelBuffer> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back(pageFrame(i * 7));
    const Rect capture{0, 0, 1920, 1080};

    for (auto [name, viewport] : {std::pair<const char*, std::optional<Rect>>{"whole frame", std::nullopt},
                                  {"760x420 viewport", Rect{580, 330, 760, 420}}}) {
        ScreenMotionTracker tracker;
        tracker.estimate(frames[0], viewport, capture);
        std::size_t next = 1;
        int wrong = 0;
        double ms = medianMilliseconds(11, [&] {
            auto motion = tracker.estimate(frames[next], viewport, capture);
            if (!motion || motion->dy != -7 || motion->dx != 0)
                ++wrong;
            next = next + 1 < frames.size() ? next + 1 : next;
        });
        std::printf("motion estimate, 1920x1080 frame, %s: %.2f ms median (%d of 11 not -7 rows)\n", name, ms, wrong);

        // The X11 capture hands over a new buffer for every frame, also when the screen is still.
        SharedPixelBuffer copy = std::make_shared<const PixelBuffer>(*frames.back());
        double still = medianMilliseconds(11, [&] {
            copy = std::make_shared<const PixelBuffer>(*copy);
            tracker.estimate(copy, viewport, capture);
        });
        std::printf("motion estimate, 1920x1080 frame, %s, still screen (copy included): %.2f ms median\n", name,
                    still);
    }

    FramePixels pixels = *framePixels(*frames[0], *frames[1]);
    double unshifted = medianMilliseconds(11, [&] { changedTiles(0, 0, pixels); });
    double shifted = medianMilliseconds(11, [&] { changedTiles(0, -7, pixels); });
    std::printf("changed tiles, 1920x1080: %.2f ms unshifted, %.2f ms shifted by the motion\n", unshifted, shifted);

    stillScreenCost(frames[0]);
    return 0;
}
