// The capture service on a private X display: the stream shows the windows under the panel but not
// our own, and the still-image fallback shows exactly the capture rectangle when no display is offered.
#include "realtime/capture/ScreenCaptureService.h"

#include "realtime/services/DebugLogger.h"
#include "realtime/services/OverlayModel.h"
#include "tests/realtime-capture/CaptureTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/X11TestWindows.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using Pixel = std::array<int, 4>; // blue, green, red, alpha

// The owner given to windows that must stay visible in the picture; the panel's window gets our
// own process id instead.
constexpr std::uint32_t otherProcess = 4242;
constexpr Pixel black{0, 0, 0, 255};

// Row 0 is the top of the picture, so x and y match X window coordinates. A pixel takes four
// bytes.
Pixel pixelAt(const PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Turns a window colour into the byte order of the buffer: 0x2040c0 becomes {192, 64, 32, 255}.
Pixel bgra(std::uint32_t rgb) {
    return {int(rgb & 0xff), int((rgb >> 8) & 0xff), int((rgb >> 16) & 0xff), 255};
}

// The X11 system with a display list that stays empty, as when no display can be captured.
class NoDisplaysOffered final : public ScreenCaptureSystem {
public:
    // The content alone is emptied. The screens and the display images still come from the real
    // system, so the fallback has a screen to take its picture from.
    ShareableContent shareableContent() override { return {}; }
    std::unique_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                              CaptureSampleHandler handler) override {
        return real_->makeStream(filter, configuration, std::move(handler));
    }
    std::vector<CaptureDisplay> screens() override { return real_->screens(); }
    bool hasDisplayImage() override { return real_->hasDisplayImage(); }
    std::optional<PixelBuffer> displayImage(std::uint32_t displayID) override { return real_->displayImage(displayID); }

private:
    std::shared_ptr<ScreenCaptureSystem> real_ = x11ScreenCaptureSystem();
};

// DISPLAY has to point to the private server before the windows and the service are made, so SetUp
// does that first. service_ is declared last and therefore ends before the loop, model and logger
// it uses.
class ScreenCaptureServiceX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        environment_ = std::make_unique<testing::ScopedEnvironment>("DISPLAY", display_.name());
        windows_ = std::make_unique<testing::X11TestWindows>(display_.name());
        ASSERT_TRUE(windows_->usable());
    }

    // A null system leaves the choice to the service, which is how the first test reaches the real
    // X11 one.
    void makeService(std::shared_ptr<ScreenCaptureSystem> system) {
        ScreenCaptureService::Environment environment;
        environment.postToMain = loop_.poster();
        environment.system = std::move(system);
        environment.logger = &logger_;
        service_ = std::make_unique<ScreenCaptureService>(
            model_, [this] { return captureRect_; },
            [this](SharedPixelBuffer buffer, const Rect& rect) {
                // Later frames replace earlier ones; the tests look at one picture and do not
                // count.
                frame_ = std::move(buffer);
                frameRect_ = rect;
            },
            nullptr, std::move(environment));
    }

    void start() {
        bool finished = false;
        std::exception_ptr failure;
        service_->start([&](std::exception_ptr error) {
            finished = true;
            failure = error;
        });
        // A fatal assertion leaves this helper and not the test that called it, though the failure
        // is still recorded.
        ASSERT_TRUE(loop_.runUntil([&] { return finished; }));
        ASSERT_EQ(failure, nullptr);
    }

    testing::VirtualDisplay display_{640, 480};
    std::unique_ptr<testing::ScopedEnvironment> environment_;
    std::unique_ptr<testing::X11TestWindows> windows_;
    testing::TemporaryDirectory directory_;
    DebugLogger logger_{{std::filesystem::path(directory_.path()), false, false}};
    testing::ManualMainLoop loop_;
    OverlayModel model_;
    std::optional<Rect> captureRect_;
    SharedPixelBuffer frame_;
    Rect frameRect_;
    std::unique_ptr<ScreenCaptureService> service_;
};

TEST_F(ScreenCaptureServiceX11Test, StreamsTheDisplayWithoutTheProgramsOwnWindows) {
    windows_->show(100, 100, 300, 200, 0x00aa00, otherProcess);
    windows_->show(250, 150, 300, 100, 0xdd0000, static_cast<std::uint32_t>(getpid())); // the "panel"
    // Counted from the bottom of the 480 rows: y 240 to 320 is X rows 160 to 239, within the
    // panel's rows 150 to 249.
    captureRect_ = Rect{260, 240, 280, 80}; // inside the panel, in screen coordinates (y up)
    makeService(nullptr);
    start();
    ASSERT_TRUE(loop_.runUntil([&] { return frame_ != nullptr; }));
    EXPECT_EQ(frameRect_, (Rect{0, 0, 640, 480}));
    ASSERT_EQ(frame_->width, 640);
    ASSERT_EQ(frame_->height, 480);
    // Left of the panel, which starts at x = 250, so the other window is visible here anyway.
    EXPECT_EQ(pixelAt(*frame_, 120, 120), bgra(0x00aa00));
    // Both windows cover this point. Green shows that the panel was left out and the window
    // beneath it drawn.
    EXPECT_EQ(pixelAt(*frame_, 300, 200), bgra(0x00aa00)); // under the panel
    // The green window ends at x = 400, so without the panel only the root is left here.
    EXPECT_EQ(pixelAt(*frame_, 500, 200), black);          // a root without wallpaper
    EXPECT_FALSE(service_->isFallbackCaptureActive());
    bool stopped = false;
    service_->stop([&] { stopped = true; });
    ASSERT_TRUE(loop_.runUntil([&] { return stopped; }));
}

TEST_F(ScreenCaptureServiceX11Test, FallsBackToStillImagesOfTheCaptureRectangleWhenNoDisplayIsOffered) {
    windows_->show(100, 200, 200, 100, 0x2040c0, otherProcess);
    // The top edge is at y = 280 from the bottom, which is row 480 − 280 = 200, exactly where the
    // window starts.
    captureRect_ = Rect{100, 180, 200, 100}; // X rows 200 to 299
    makeService(std::make_shared<NoDisplaysOffered>());
    start();
    EXPECT_TRUE(service_->isFallbackCaptureActive());
    ASSERT_TRUE(loop_.runUntil([&] { return frame_ != nullptr; }));
    EXPECT_EQ(frameRect_, *captureRect_);
    ASSERT_EQ(frame_->width, 200);
    ASSERT_EQ(frame_->height, 100);
    // The window fills the rectangle exactly, so a cut-out shifted by a single pixel in either
    // direction would miss its colour at one of the two opposite corners.
    EXPECT_EQ(pixelAt(*frame_, 0, 0), bgra(0x2040c0));
    EXPECT_EQ(pixelAt(*frame_, 199, 99), bgra(0x2040c0));
}

} // namespace
} // namespace norvale
