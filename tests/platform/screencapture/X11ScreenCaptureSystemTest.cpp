// The X11 screen capture on a private Xvfb display: the shareable content, stream frames with windows
// in their colours, windows of one process or listed windows left out, frames only when the screen
// changed, still display images, and no display at all.
#include "platform/screencapture/ScreenCaptureSystem.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/X11TestWindows.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using Pixel = std::array<int, 4>; // blue, green, red, alpha

// What a composed frame is expected to show where neither a window nor a wallpaper is.
constexpr Pixel white{255, 255, 255, 255};
// Given as the process of windows that must not count as ours.
constexpr std::uint32_t otherProcess = 4242;

// Rows are found through bytesPerRow, which may be larger than width * 4. There is no range check,
// so x and y must lie inside the image.
Pixel pixelOf(const std::uint8_t* pixels, std::size_t bytesPerRow, int x, int y) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Turns 0xRRGGBB into the byte order of a frame, fully opaque: 0x3366cc becomes {204, 102, 51,
// 255}.
Pixel bgra(std::uint32_t rgb) {
    return {int(rgb & 0xff), int((rgb >> 8) & 0xff), int((rgb >> 16) & 0xff), 255};
}

// Collects the frames of a stream as copies.
class FrameCollector {
public:
    // The handler keeps a pointer to this collector, so the collector must outlive the stream. The
    // tests declare it before the stream, which is therefore destroyed first.
    CaptureSampleHandler handler() {
        return [this](const CaptureSample& sample) {
            // The sample's pixels are copied row by row because the two row lengths can differ.
            // The copy is made before the lock is taken, so a waiting test is not held up by it.
            PixelBuffer copy = PixelBuffer::blank(sample.width, sample.height);
            for (int y = 0; y < sample.height; ++y)
                std::copy_n(sample.pixels + static_cast<std::size_t>(y) * sample.bytesPerRow, copy.bytesPerRow,
                            copy.row(y));
            {
                // A frame and its format are added under one lock, so the two vectors have the
                // same length whenever a reader holds the mutex.
                std::lock_guard lock(mutex_);
                frames_.push_back(std::move(copy));
                formats_.push_back(sample.format);
            }
            // Notifies after the lock is released, so a woken thread can take the mutex at once.
            changed_.notify_all();
        };
    }

    // The first frame that arrives after this call.
    std::optional<PixelBuffer> next() {
        std::unique_lock lock(mutex_);
        // Frames that are already here do not count, only an increase from this number does. If
        // several arrive before the waiting thread runs, the newest of them is returned.
        std::size_t seen = frames_.size();
        if (!changed_.wait_for(lock, 10s, [&] { return frames_.size() > seen; }))
            return std::nullopt;
        EXPECT_EQ(formats_.back(), CapturePixelFormat::bgra8);
        return frames_.back();
    }

    // Waits up to 10 s for a frame for which `shows` holds (also one that came already).
    bool until(const std::function<bool(const PixelBuffer&)>& shows) {
        std::unique_lock lock(mutex_);
        // Keeps its value between wake-ups, so each frame is looked at once. The predicate runs
        // with the mutex held and must not call back into the collector.
        std::size_t looked = 0;
        return changed_.wait_for(lock, 10s, [&] {
            for (; looked < frames_.size(); ++looked)
                if (shows(frames_[looked]))
                    return true;
            return false;
        });
    }

    // Waits up to 10 s until no frame came for `span`; false when frames kept coming.
    bool quietFor(std::chrono::milliseconds span) {
        std::unique_lock lock(mutex_);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // Each turn waits one whole span for a new frame, and a frame that arrives starts the
            // span again. The 10 s limit is checked only between turns, so the call can overrun it
            // by up to one span.
            std::size_t seen = frames_.size();
            if (!changed_.wait_for(lock, span, [&] { return frames_.size() > seen; }))
                return true;
        }
        return false;
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PixelBuffer> frames_;
    std::vector<CapturePixelFormat> formats_;
};

// Runs each test against its own 640 by 480 display. Members are destroyed in reverse order, so
// the capture system and the test windows go before the display they use.
class X11ScreenCaptureSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        // Set only once the display has a name, because the capture system is given no display of
        // its own and depends on DISPLAY.
        environment_ = std::make_unique<testing::ScopedEnvironment>("DISPLAY", display_.name());
        windows_ = std::make_unique<testing::X11TestWindows>(display_.name());
        ASSERT_TRUE(windows_->usable());
    }

    // Source and output have the same size, so a point on the screen is the same point in the
    // frame. The interval of 20 ms allows at most 50 frames a second.
    StreamConfiguration wholeScreen() const {
        StreamConfiguration configuration;
        configuration.sourceRect = {0, 0, 640, 480};
        configuration.width = 640;
        configuration.height = 480;
        configuration.minimumFrameInterval = 20ms;
        return configuration;
    }

    // Leaves nothing out; tests add their exclusions to the result. at(0) throws when no display
    // is listed, which fails the test instead of reading past the end.
    ContentFilter filterOf(const ShareableContent& content) const {
        ContentFilter filter;
        filter.display = content.displays.at(0);
        return filter;
    }

    testing::VirtualDisplay display_{640, 480};
    std::unique_ptr<testing::ScopedEnvironment> environment_;
    std::unique_ptr<testing::X11TestWindows> windows_;
    // Created with the fixture, before SetUp() sets DISPLAY, so the tests rely on the display
    // being looked up later, when the system is used.
    std::shared_ptr<ScreenCaptureSystem> system_ = x11ScreenCaptureSystem();
};

TEST_F(X11ScreenCaptureSystemTest, ListsTheScreenAndTheTopLevelWindowsWithTheirProcesses) {
    std::uint32_t self = static_cast<std::uint32_t>(getpid());
    // The three windows cover the possible owners: this process, another one, and none stated.
    xcb_window_t own = windows_->show(10, 10, 50, 50, 0xff0000, self);
    xcb_window_t other = windows_->show(100, 10, 50, 50, 0x00ff00, otherProcess);
    xcb_window_t anonymous = windows_->show(200, 10, 50, 50, 0x0000ff, std::nullopt);

    ShareableContent content = system_->shareableContent();
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_EQ(content.displays[0].frame, (Rect{0, 0, 640, 480}));
    EXPECT_EQ(content.displays[0].backingScale, 1);
    EXPECT_EQ(system_->screens(), content.displays);
    // The order matters in this comparison: windows are listed in the order they were created,
    // which is also from bottom to top.
    EXPECT_EQ(content.windows,
              (std::vector<CaptureWindow>{
                  {own, std::int32_t(self)}, {other, std::int32_t(otherProcess)}, {anonymous, std::nullopt}}));
    // The window without a process is listed above but adds no application here.
    EXPECT_EQ(content.applications,
              (std::vector<CaptureApplication>{{std::int32_t(self)}, {std::int32_t(otherProcess)}}));
}

TEST_F(X11ScreenCaptureSystemTest, StreamFramesShowTheWindowsInTheirColours) {
    windows_->show(100, 50, 200, 100, 0x3366cc, otherProcess);
    FrameCollector frames;
    std::unique_ptr<CaptureStream> stream =
        system_->makeStream(filterOf(system_->shareableContent()), wholeScreen(), frames.handler());
    stream->startCapture();
    std::optional<PixelBuffer> frame = frames.next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 640);
    ASSERT_EQ(frame->height, 480);
    // The window covers x from 100 to 299 and y from 50 to 149, so this point and the next are its
    // first and last pixels. An offset or size wrong by one would show.
    EXPECT_EQ(pixelOf(frame->bytes.data(), frame->bytesPerRow, 100, 50), bgra(0x3366cc));
    EXPECT_EQ(pixelOf(frame->bytes.data(), frame->bytesPerRow, 299, 149), bgra(0x3366cc));

    // Later frames follow the screen.
    windows_->show(400, 300, 50, 50, 0xffcc00, otherProcess);
    // until() also looks at frames that came before the window did, but none of those can hold
    // this colour at that point.
    EXPECT_TRUE(frames.until(
        [](const PixelBuffer& f) { return pixelOf(f.bytes.data(), f.bytesPerRow, 420, 320) == bgra(0xffcc00); }));
    stream->stopCapture();
}

// Drawing anywhere, window changes and a new wallpaper each give a frame; a still screen gives none.
// Both with our window left out (the frame composed from the other windows) and without (the screen
// read as it is).
TEST_F(X11ScreenCaptureSystemTest, TakesFramesOnlyWhenTheScreenChanged) {
    std::uint32_t self = static_cast<std::uint32_t>(getpid());
    xcb_window_t other = windows_->show(100, 100, 300, 200, 0x00aa00, otherProcess);
    windows_->show(250, 150, 300, 100, 0xdd0000, self); // ours: half over the other window
    // One way to alter the screen and the point where a frame must show it. The name is used for
    // the trace and also to pick the expected colour.
    struct Change {
        const char* what;
        std::function<void(std::uint32_t rgb)> make;
        int x, y; // where the frame shows it
        // Set for changes that are checked only when frames are composed without our window.
        bool onlyWithoutOurs;
    };
    // Drawing positions are relative to the window at (100, 100): a fill at (10, 10) covers 110 to
    // 129 on the screen, sampled at 115. The fill at (200, 100) starts at (300, 200), beneath our
    // window, which spans x 250 to 549 and y 150 to 249. The move uncovers nothing new at its
    // sample point: (65, 85) lies outside the window before and inside it after.
    const Change changes[] = {
        {"drawing in a window", [&](std::uint32_t rgb) { windows_->fill(other, 10, 10, 20, 20, rgb); }, 115, 115,
         false},
        {"drawing beneath our window", [&](std::uint32_t rgb) { windows_->fill(other, 200, 100, 20, 20, rgb); }, 305,
         205, true},
        {"a window shown", [&](std::uint32_t rgb) { windows_->show(20, 400, 40, 40, rgb, otherProcess); }, 30, 410,
         false},
        {"a window moved", [&](std::uint32_t) { windows_->move(other, 60, 80); }, 65, 85, false},
        {"a new wallpaper", [&](std::uint32_t rgb) { windows_->setWallpaper(rgb); }, 600, 20, true},
    };
    for (bool leavingOursOut : {true, false}) {
        SCOPED_TRACE(leavingOursOut ? "our window left out" : "the screen as it is");
        // The first pass ends with this window at (60, 80). The sample points need it back at its
        // starting place.
        windows_->move(other, 100, 100);
        ContentFilter filter = filterOf(system_->shareableContent());
        if (leavingOursOut)
            filter.excludedApplication = std::int32_t(self);
        FrameCollector frames;
        std::unique_ptr<CaptureStream> stream = system_->makeStream(filter, wholeScreen(), frames.handler());
        stream->startCapture();
        // A stream delivers a first frame without any change on the screen; it has to be out of
        // the way before stillness is tested.
        ASSERT_TRUE(frames.next());
        std::uint32_t rgb = 0x102030;
        for (const Change& change : changes) {
            if (change.onlyWithoutOurs && !leavingOursOut)
                continue;
            SCOPED_TRACE(change.what);
            // Lets late frames of the previous change arrive, so that they are not counted as
            // frames of a still screen.
            ASSERT_TRUE(frames.quietFor(300ms));
            std::size_t before = frames.count();
            std::this_thread::sleep_for(500ms);
            // At one frame every 20 ms, a stream that sent frames regardless of changes would have
            // added about 25 during this pause.
            EXPECT_EQ(frames.count(), before) << "a frame of a still screen";
            // Each change in a pass gets its own colour, starting at 0x203040. until() looks at
            // earlier frames too, and a repeated colour could be found in one of them.
            rgb += 0x101010;
            change.make(rgb);
            // A move draws nothing new, so the moved window's own green is expected. Making a
            // std::string of the name compares the text, not two pointers.
            Pixel expected = change.what == std::string("a window moved") ? bgra(0x00aa00) : bgra(rgb);
            EXPECT_TRUE(frames.until([&](const PixelBuffer& f) {
                return pixelOf(f.bytes.data(), f.bytesPerRow, change.x, change.y) == expected;
            }));
        }
        stream->stopCapture();
    }
}

TEST_F(X11ScreenCaptureSystemTest, LeavesTheExcludedProcessOrWindowsOut) {
    std::uint32_t self = static_cast<std::uint32_t>(getpid());
    windows_->show(100, 100, 300, 200, 0x00aa00, otherProcess);
    // Ours lies half over the other window, half over the bare root.
    xcb_window_t own = windows_->show(250, 150, 300, 100, 0xdd0000, self);
    // The first frame of a stream that leaves out our process, or our window.
    auto firstFrame = [&](bool byProcess) {
        // The content is read again on each call, so the filter matches the windows as they are at
        // that moment.
        ContentFilter filter = filterOf(system_->shareableContent());
        if (byProcess)
            filter.excludedApplication = std::int32_t(self);
        else
            filter.excludedWindows = {own};
        FrameCollector frames;
        std::unique_ptr<CaptureStream> stream = system_->makeStream(filter, wholeScreen(), frames.handler());
        stream->startCapture();
        std::optional<PixelBuffer> frame = frames.next();
        stream->stopCapture();
        return frame;
    };
    auto pixel = [](const PixelBuffer& frame, int x, int y) {
        return pixelOf(frame.bytes.data(), frame.bytesPerRow, x, y);
    };

    // Both kinds of exclusion must give the same picture. The three points below lie on the other
    // window alone, where ours covers it, and where ours covers only the root.
    for (bool byProcess : {true, false}) {
        SCOPED_TRACE(byProcess ? "by process" : "by window");
        std::optional<PixelBuffer> frame = firstFrame(byProcess);
        ASSERT_TRUE(frame);
        EXPECT_EQ(pixel(*frame, 120, 120), bgra(0x00aa00));
        EXPECT_EQ(pixel(*frame, 300, 200), bgra(0x00aa00)); // under ours
        EXPECT_EQ(pixel(*frame, 500, 200), white);          // the configured colour
    }

    // With a wallpaper published on the root, it shows where no window is.
    windows_->setWallpaper(0x3366cc);
    std::optional<PixelBuffer> overWallpaper = firstFrame(false);
    ASSERT_TRUE(overWallpaper);
    EXPECT_EQ(pixel(*overWallpaper, 500, 200), bgra(0x3366cc));
    // The wallpaper must stay behind the windows: beneath ours the other window still shows.
    EXPECT_EQ(pixel(*overWallpaper, 300, 200), bgra(0x00aa00));

    // Once our window is gone the plain screen is read again.
    windows_->hide(own);
    // The filter still names our process, although it has no window on the screen now.
    std::optional<PixelBuffer> plain = firstFrame(true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixel(*plain, 300, 200), bgra(0x00aa00));
}

TEST_F(X11ScreenCaptureSystemTest, DisplayImagesShowEveryWindow) {
    std::uint32_t self = static_cast<std::uint32_t>(getpid());
    windows_->show(20, 30, 40, 50, 0x123456, self);
    ASSERT_TRUE(system_->hasDisplayImage());
    // No filter is passed, so nothing can be left out, and a window of this very process has to
    // appear.
    std::optional<PixelBuffer> image = system_->displayImage(system_->screens().at(0).displayID);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(pixelOf(image->bytes.data(), image->bytesPerRow, 20, 30), bgra(0x123456));
    // The last pixel of the window: 20 + 40 - 1 = 59 and 30 + 50 - 1 = 79.
    EXPECT_EQ(pixelOf(image->bytes.data(), image->bytesPerRow, 59, 79), bgra(0x123456));
    // An unknown display gives an empty result, not the image of some other display.
    EXPECT_FALSE(system_->displayImage(99));
}

// Stands outside the fixture, whose SetUp() needs a running Xvfb.
TEST(X11ScreenCaptureWithoutDisplayTest, FindsNothingAndRefusesToStream) {
    testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    std::shared_ptr<ScreenCaptureSystem> system = x11ScreenCaptureSystem();
    EXPECT_TRUE(system->shareableContent().displays.empty());
    EXPECT_TRUE(system->screens().empty());
    EXPECT_FALSE(system->hasDisplayImage());
    ContentFilter filter;
    // Written by hand, because without a display there is no listed one to take.
    filter.display = {0, {0, 0, 640, 480}, 1};
    StreamConfiguration configuration;
    configuration.sourceRect = {0, 0, 640, 480};
    std::unique_ptr<CaptureStream> stream = system->makeStream(filter, configuration, nullptr);
    // Making the stream succeeds even here; the failure is reported on starting it. The null
    // handler is acceptable since no frame is ever delivered.
    EXPECT_THROW(stream->startCapture(), ScreenCaptureError);
}

} // namespace
} // namespace norvale
