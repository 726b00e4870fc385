// Prints what the realtime window pays per captured frame to follow the screen: the motion estimate on
// a full display frame, with and without a viewport, and the tile comparison of two frames.
#include "realtime/pipeline/RealtimeRegionRecognizer.h"
#include "realtime/pipeline/ScreenMotionTracker.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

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

double medianMilliseconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    }

    FramePixels pixels = *framePixels(*frames[0], *frames[1]);
    double unshifted = medianMilliseconds(11, [&] { changedTiles(0, 0, pixels); });
    double shifted = medianMilliseconds(11, [&] { changedTiles(0, -7, pixels); });
    std::printf("changed tiles, 1920x1080: %.2f ms unshifted, %.2f ms shifted by the motion\n", unshifted, shifted);
    return 0;
}
