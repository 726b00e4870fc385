// Screen capture on a private 1280 × 720 X display with a few windows: milliseconds per captured frame
// for the plain root read, for the composed picture that leaves our own window out, and for one still
// image of the fallback cut to a panel-sized rectangle; each frame copied into a buffer of its own as the
// capture service does.
#include "platform/screencapture/ScreenCaptureSystem.h"
#include "realtime/capture/DisplayImageCapture.h"
#include "realtime/capture/StreamOutput.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/X11TestWindows.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// Streams as fast as the display allows for `duration`; gives milliseconds per frame.
double millisecondsPerFrame(ScreenCaptureSystem& system, const ContentFilter& filter,
                            std::chrono::milliseconds duration) {
    StreamConfiguration configuration;
    configuration.sourceRect = {0, 0, filter.display.frame.width, filter.display.frame.height};
    configuration.width = static_cast<int>(configuration.sourceRect.width);
    configuration.height = static_cast<int>(configuration.sourceRect.height);
    configuration.minimumFrameInterval = std::chrono::nanoseconds(0);
    std::atomic<int> frames{0};
    StreamOutput output;
    output.onFrame = [&](SharedPixelBuffer) { ++frames; };
    std::unique_ptr<CaptureStream> stream =
        system.makeStream(filter, configuration, [&](const CaptureSample& sample) { output.receive(sample); });
    auto start = std::chrono::steady_clock::now();
    stream->startCapture();
    std::this_thread::sleep_for(duration);
    stream->stopCapture();
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return frames > 0 ? elapsed / frames : -1;
}

} // namespace

int main() {
    testing::VirtualDisplay display(1280, 720);
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    testing::ScopedEnvironment environment("DISPLAY", display.name());
    testing::X11TestWindows windows(display.name());
    for (int i = 0; i < 6; ++i)
        windows.show(40 + i * 150, 40 + i * 60, 500, 360, 0x203040u + 0x101010u * std::uint32_t(i), 4242);

    std::shared_ptr<ScreenCaptureSystem> system = x11ScreenCaptureSystem();
    ContentFilter filter;
    filter.display = system->screens().at(0);
    std::printf("display 1280 x 720, 6 other windows\n");
    std::printf("root read (no window of ours shown):   %.2f ms per frame\n",
                millisecondsPerFrame(*system, filter, 2s));

    windows.show(300, 200, 760, 420, 0xdd0000, static_cast<std::uint32_t>(getpid()));
    filter.excludedApplication = static_cast<std::int32_t>(getpid());
    std::printf("composed without our 760 x 420 panel: %.2f ms per frame\n", millisecondsPerFrame(*system, filter, 2s));

    std::vector<DisplayCaptureScreen> screens{{filter.display.displayID, {0, 0, 1280, 720}, 1}};
    auto image = [&](std::uint32_t id) { return system->displayImage(id); };
    const int rounds = 40;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        captureDisplayImage(screens, {310, 110, 740, 400}, image);
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("fallback still image, cut to 740 x 400: %.2f ms per image\n", elapsed / rounds);
    return 0;
}
