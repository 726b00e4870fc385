// The capture service over a scripted windowing system: display choice, own-window exclusion, the
// content retries, frame delivery through the generation gate, interaction suspension, following the
// panel, re-configuration errors and the still-image fallback.
#include "realtime/capture/ScreenCaptureService.h"

#include "realtime/services/DebugLogger.h"
#include "realtime/services/OverlayModel.h"
#include "tests/realtime-capture/CaptureTestSupport.h"
#include "tests/support/ProcessRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeScreenCaptureSystem;
using testing::FakeStream;
using ::testing::HasSubstr;

// The bytes stand in memory order blue, green, red, alpha, as bgra8 pixels do, so red has its 255
// in the third place. That lets firstPixel's result be compared with these constants directly.
constexpr std::array<std::uint8_t, 4> red{0, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> green{0, 255, 0, 255};
constexpr std::array<std::uint8_t, 4> blue{255, 0, 0, 255};

// Two displays side by side, 1000 × 800 points each; the right one has two pixels a point.
const CaptureDisplay leftDisplay{1, {0, 0, 1000, 800}, 1};
// Its frame starts at x = 1000, where the left display ends, so the horizontal extent of a
// rectangle decides how much of it lies on which display. At two pixels a point its 1000 × 800
// points make a picture of 2000 × 1600 pixels.
const CaptureDisplay rightDisplay{2, {1000, 0, 1000, 800}, 2};

// The two empty lists are the windows and the applications, which the log reports as windows=0
// apps=0.
ShareableContent twoDisplays() {
    return {{leftDisplay, rightDisplay}, {}, {}};
}

// One call of the frame handler. The buffer is kept as the shared pointer it came in, so a test
// can tell a frame delivered again from a new one by comparing pointers.
struct DeliveredFrame {
    SharedPixelBuffer buffer;
    Rect rect;
};

// The test thread plays the GUI thread: work that the service posts through loop_ waits until a
// test pumps the loop. A test moves the panel by assigning captureRect_, which the service reads
// through a callback, and the handlers record what came out in frames_ and fallbackStates_.
class ScreenCaptureServiceTest : public ::testing::Test {
protected:
    // A single answer serves repeated queries: the first test below starts five services from it,
    // and they find their displays. logger_ opens its folder inside directory_, so directory_ has
    // to be declared before it.
    ScreenCaptureServiceTest() : logger_({fs::path(directory_.path()) / "logs", true, false}) {
        system_->screenList = {leftDisplay, rightDisplay};
        system_->setAnswers({twoDisplays()});
        // The image is in pixels, not points: 2000 × 1600 for display 2, 1000 × 800 otherwise. The
        // fallback tests count on this size when they expect a cut-out of 300 × 200.
        system_->image = [](std::uint32_t displayID) -> std::optional<PixelBuffer> {
            PixelBuffer image = PixelBuffer::blank(displayID == 2 ? 2000 : 1000, displayID == 2 ? 1600 : 800);
            std::fill(image.bytes.begin(), image.bytes.end(), 0x80);
            return image;
        };
    }

    // The service takes system_ as it is now, so a test that replaces the fake must do so before
    // this call. The localizer wraps the key as L(key), which makes translated text
    // distinguishable from a raw error message. With a service still present, the new one is built
    // before the old one ends, which is why the looping tests reset service_ first.
    void makeService() {
        ScreenCaptureService::Environment environment;
        environment.postToMain = loop_.poster();
        environment.system = system_;
        environment.localize = [](std::string_view key, std::string_view) { return "L(" + std::string(key) + ")"; };
        environment.logger = &logger_;
        service_ = std::make_unique<ScreenCaptureService>(
            model_, [this] { return captureRect_; },
            [this](SharedPixelBuffer buffer, const Rect& rect) {
                // Frames are appended in order of delivery, so frames_.back() is the newest one
                // and the size counts deliveries, repeated ones included.
                frames_.push_back({std::move(buffer), rect});
            },
            [this](bool active) { fallbackStates_.push_back(active); }, std::move(environment));
    }

    // Starts capture and pumps the GUI thread until start has finished; gives its error.
    std::exception_ptr start() {
        bool finished = false;
        std::exception_ptr failure;
        // A null error does not prove that a stream runs. It also arrives when start ended in the
        // still-image fallback or was cut short by stop, so the tests look at streamCount and
        // isFallbackCaptureActive as well.
        service_->start([&](std::exception_ptr error) {
            finished = true;
            failure = error;
        });
        EXPECT_TRUE(loop_.runUntil([&] { return finished; }));
        return failure;
    }

    // The completion is expected even where the refresh has nothing to do, for instance while the
    // interaction is suspended; otherwise the wait would fail the test.
    void refresh(bool force) {
        bool finished = false;
        service_->refreshConfiguration(force, [&] { finished = true; });
        EXPECT_TRUE(loop_.runUntil([&] { return finished; }));
    }

    // Also usable when nothing runs: the tests call it twice in a row and expect the second
    // completion too.
    void stop() {
        bool finished = false;
        service_->stop([&] { finished = true; });
        EXPECT_TRUE(loop_.runUntil([&] { return finished; }));
    }

    // Feeds one frame to the stream and pumps until it was delivered; false when it never was.
    bool emitAndDeliver(FakeStream& stream, std::array<std::uint8_t, 4> colour, int width = 4, int height = 2) {
        // The count is taken before the frame is emitted, so frames delivered earlier cannot
        // satisfy the wait.
        std::size_t before = frames_.size();
        stream.emit(width, height, colour);
        return loop_.runUntil([&] { return frames_.size() > before; }, 2s);
    }

    // The capture lines of the log without their time stamps.
    std::vector<std::string> captureLog() {
        // The file is read after the logger reports its lines written; read sooner, the newest
        // lines could still be absent.
        EXPECT_TRUE(logger_.waitUntilWritten(5s));
        std::ifstream in(logger_.fileURL());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (std::size_t at = line.find("[capture]"); at != std::string::npos)
                lines.push_back(line.substr(at));
        return lines;
    }

    // The match is a plain substring search over the whole line, so a part such as "count=2" would
    // also find count=20 unless it ends with a space.
    std::vector<std::string> captureLogContaining(const std::string& part) {
        std::vector<std::string> lines;
        for (const std::string& line : captureLog())
            if (line.find(part) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    static std::array<std::uint8_t, 4> firstPixel(const DeliveredFrame& frame) {
        const std::uint8_t* p = frame.buffer->row(0);
        return {p[0], p[1], p[2], p[3]};
    }

    // Declared ahead of logger_, so the folder exists before the logger is built and outlives it.
    testing::TemporaryDirectory directory_;
    DebugLogger logger_;
    testing::ManualMainLoop loop_;
    OverlayModel model_;
    // Shared with the service, so a test can go on reading counters and streams after the service
    // has been reset.
    std::shared_ptr<FakeScreenCaptureSystem> system_ = std::make_shared<FakeScreenCaptureSystem>();
    // An empty value means that the provider has no rectangle, and the service then works from the
    // model's frame.
    std::optional<Rect> captureRect_ = Rect{100, 100, 300, 200};
    std::vector<DeliveredFrame> frames_;
    // One entry for each call of the fallback handler, so {true, false} shows one start and one
    // end with no repeats.
    std::vector<bool> fallbackStates_;
    std::unique_ptr<ScreenCaptureService> service_; // last: ends before what it uses
};

// The rectangle picks the display, but the stream covers that display whole; the rectangle's own
// size appears nowhere in the configuration.
TEST_F(ScreenCaptureServiceTest, StreamsTheWholeDisplayHoldingMostOfTheCaptureRectangle) {
    struct Case {
        const char* name;
        std::optional<Rect> captureRect; // screen coordinates; none: the model's frame inset by 10
        std::uint32_t display;
    };
    // The second rectangle spans x 900 to 1200: 100 points lie on the left display and 200 on the
    // right, so display 2 wins. The third spans 900 to 1100, 100 points on each side, and the tie
    // goes to the display listed first. The fourth overlaps neither.
    const Case cases[] = {
        {"inside the left display", Rect{100, 100, 300, 200}, 1},
        {"mostly on the right display", Rect{900, 100, 300, 200}, 2},
        {"equal parts on both: the earlier", Rect{900, 100, 200, 200}, 1},
        {"on no display: the first", Rect{5000, 5000, 10, 10}, 1},
        {"no provider rectangle: the panel frame", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captureRect_ = c.captureRect;
        makeService();
        ASSERT_EQ(start(), nullptr);
        // The fake outlives the services of the loop and keeps their streams, so this case's
        // stream is the last one.
        std::shared_ptr<FakeStream> stream = system_->stream(system_->streamCount() - 1);
        ASSERT_TRUE(stream && stream->started);
        EXPECT_EQ(stream->filter.display.displayID, c.display);
        const StreamConfiguration& configuration = stream->configuration;
        // The source rectangle is relative to the display, so it starts at 0, 0 even for the right
        // one, whose frame starts at x = 1000.
        EXPECT_EQ(configuration.sourceRect, (Rect{0, 0, 1000, 800}));
        EXPECT_EQ(configuration.width, c.display == 2 ? 2000 : 1000);
        EXPECT_EQ(configuration.height, c.display == 2 ? 1600 : 800);
        // Fifteen frames a second in whole nanoseconds: the integer division gives 66,666,666.
        EXPECT_EQ(configuration.minimumFrameInterval.count(), 1'000'000'000 / 15);
        EXPECT_EQ(configuration.pixelFormat, CapturePixelFormat::bgra8);
        EXPECT_FALSE(configuration.showsCursor);

        // Frames of the earlier cases are still in the list, and frames_[0] below must be this
        // case's.
        frames_.clear();
        ASSERT_TRUE(emitAndDeliver(*stream, red));
        // A streamed frame comes with the rectangle of the whole display. The still-image fallback
        // differs here: it hands over the capture rectangle.
        EXPECT_EQ(frames_[0].rect, c.display == 2 ? rightDisplay.frame : leftDisplay.frame);
        EXPECT_EQ(firstPixel(frames_[0]), red);
        service_.reset();
    }
}

// Two ways of leaving ourselves out: by application when the content lists ours, otherwise window
// by window.
TEST_F(ScreenCaptureServiceTest, LeavesTheProgramsOwnApplicationOrWindowsOut) {
    std::int32_t self = static_cast<std::int32_t>(getpid());
    // Windows 11 and 14 are ours, 12 belongs to another process and 13 has no known owner. A
    // window without an owner must not be taken for ours.
    std::vector<CaptureWindow> windows{{11, self}, {12, self + 1}, {13, std::nullopt}, {14, self}};

    // Our process is among the applications, so excluding the application is enough and the window
    // list of the filter stays empty.
    system_->setAnswers({{{leftDisplay}, windows, {{self + 1}, {self}}}});
    makeService();
    ASSERT_EQ(start(), nullptr);
    EXPECT_EQ(system_->stream(0)->filter.excludedApplication, self);
    EXPECT_TRUE(system_->stream(0)->filter.excludedWindows.empty());
    service_.reset();

    // The application list now lacks our process, so the filter has to name windows 11 and 14 one
    // by one.
    system_->setAnswers({{{leftDisplay}, windows, {{self + 1}}}});
    makeService();
    ASSERT_EQ(start(), nullptr);
    EXPECT_EQ(system_->stream(1)->filter.excludedApplication, std::nullopt);
    EXPECT_EQ(system_->stream(1)->filter.excludedWindows, (std::vector<std::uint32_t>{11, 14}));

    std::string pid = std::to_string(self);
    // Both lines say excludeWindows=2, although the first filter lists no window: the log counts
    // our windows in the content, not the entries in the filter.
    EXPECT_THAT(captureLogContaining("filter"),
                ElementsAre("[capture] filter excludeApplications=1 excludeWindows=2 pid=" + pid,
                            "[capture] filter excludeApplications=0 excludeWindows=2 pid=" + pid));
}

TEST_F(ScreenCaptureServiceTest, StartFailuresReachTheCaller) {
    struct Case {
        const char* name;
        std::function<void(FakeScreenCaptureSystem&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"content query", [](FakeScreenCaptureSystem& s) { s.contentError = "query refused"; }, "query refused"},
        {"stream refused", [](FakeScreenCaptureSystem& s) { s.makeStreamError = "output refused"; }, "output refused"},
        {"capture start", [](FakeScreenCaptureSystem& s) { s.streamStartError = "start refused"; }, "start refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so an error arranged for one does not reach the next.
        auto system = std::make_shared<FakeScreenCaptureSystem>();
        system->screenList = {leftDisplay};
        system->setAnswers({{{leftDisplay}, {}, {}}});
        c.arrange(*system);
        system_ = system;
        makeService();
        std::exception_ptr error = start();
        ASSERT_NE(error, nullptr);
        try {
            // A failure of another type would not be caught here and would fail the test, so the
            // type is checked along with the message.
            std::rethrow_exception(error);
        } catch (const ScreenCaptureError& failure) {
            // The message is a std::string, so this compares text and not pointers.
            EXPECT_EQ(failure.what(), c.message);
        }
        // An error from the system is reported and not covered up by still images; the fallback is
        // for content without displays.
        EXPECT_FALSE(service_->isFallbackCaptureActive());
        // Nothing stayed behind: a later start tries again from the beginning.
        int queries = system->contentQueries;
        // The arranged error is still in force, so the result is ignored. A rise in the query
        // count shows that the service did not take itself for running.
        start();
        EXPECT_GT(system->contentQueries, queries);
        service_.reset();
    }
}

TEST_F(ScreenCaptureServiceTest, StartWhileAStreamRunsDoesNothingAndCompletesLater) {
    makeService();
    ASSERT_EQ(start(), nullptr);
    int queries = system_->contentQueries;
    int completions = 0;
    // The rectangle has not changed and the refresh is not forced, so neither call has work to do,
    // yet both completions must come through the loop.
    service_->start([&](std::exception_ptr) { ++completions; });
    service_->refreshConfiguration(false, [&] { ++completions; });
    EXPECT_EQ(completions, 0); // never from inside the call
    ASSERT_TRUE(loop_.runUntil([&] { return completions == 2; }));
    EXPECT_EQ(system_->contentQueries, queries);
    EXPECT_EQ(system_->streamCount(), 1u);
}

TEST_F(ScreenCaptureServiceTest, AnEmptyFirstAnswerRecoversOnTheSecondAttempt) {
    // The first two answers are used up by attempt 1 and the third by attempt 2. Three queries
    // therefore make two attempts, and attempt 1 is logged once despite its two empty answers.
    system_->setAnswers({{}, {}, twoDisplays()});
    makeService();
    ASSERT_EQ(start(), nullptr);
    EXPECT_EQ(system_->streamCount(), 1u);
    EXPECT_EQ(system_->contentQueries, 3); // the first attempt asks twice
    EXPECT_THAT(captureLogContaining("shareableContent"),
                ElementsAre("[capture] shareableContent empty displays attempt=1 windows=0 apps=0",
                            "[capture] shareableContent recovered attempt=2 displays=2 windows=0 apps=0"));
}

TEST_F(ScreenCaptureServiceTest, DisplaysThatNeverAppearStartTheStillImageFallback) {
    system_->setAnswers({{}});
    makeService();
    ASSERT_EQ(start(), nullptr);
    // Six attempts with two queries each.
    EXPECT_EQ(system_->contentQueries, 12);
    EXPECT_EQ(system_->streamCount(), 0u);
    EXPECT_TRUE(service_->isFallbackCaptureActive());
    EXPECT_THAT(fallbackStates_, ElementsAre(true));

    // The first image is taken at once and shows exactly the capture rectangle.
    ASSERT_TRUE(loop_.runUntil([&] { return !frames_.empty(); }));
    // Unlike a streamed frame, the image is cut to the capture rectangle. The left display has one
    // pixel a point, so 300 × 200 points give as many pixels.
    EXPECT_EQ(frames_[0].rect, *captureRect_);
    EXPECT_EQ(frames_[0].buffer->width, 300);
    EXPECT_EQ(frames_[0].buffer->height, 200);

    std::vector<std::string> log = captureLog();
    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= 6; ++attempt)
        expected.push_back("[capture] shareableContent empty displays attempt=" + std::to_string(attempt) +
                           " windows=0 apps=0");
    expected.push_back("[capture] fallbackActive=true");
    expected.push_back("[capture] fallback=displayImage reason=noDisplays appKitRect=x=100.000 y=100.000 "
                       "w=300.000 h=200.000 captureHeight=800.0");
    // The whole capture log is compared, so a new or reordered capture line on this path has to be
    // added here too.
    EXPECT_EQ(log, expected);

    // Still images keep coming until stop, which ends the fallback once.
    ASSERT_TRUE(loop_.runUntil([&] { return frames_.size() >= 3; }));
    stop();
    stop();
    EXPECT_FALSE(service_->isFallbackCaptureActive());
    EXPECT_THAT(fallbackStates_, ElementsAre(true, false));
    // Taken after stop has completed, so a frame that arrives later shows up as a difference.
    std::size_t delivered = frames_.size();
    int requests = system_->imageRequests;
    loop_.runFor(300ms);
    EXPECT_EQ(frames_.size(), delivered);
    EXPECT_LE(system_->imageRequests, requests + 1); // at most the one already on its way
}

TEST_F(ScreenCaptureServiceTest, StopDuringTheContentWaitStartsNeitherStreamNorFallback) {
    system_->setAnswers({{}});
    makeService();
    bool finished = false;
    std::exception_ptr failure;
    service_->start([&](std::exception_ptr error) {
        finished = true;
        failure = error;
    });
    // The loop has not been pumped since start, so the stop arrives while start is still
    // unfinished. Start must complete all the same, and without an error.
    service_->stop();
    ASSERT_TRUE(loop_.runUntil([&] { return finished; }));
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(system_->streamCount(), 0u);
    EXPECT_FALSE(service_->isFallbackCaptureActive());
    EXPECT_TRUE(fallbackStates_.empty());
}

TEST_F(ScreenCaptureServiceTest, FramesOfAStoppedStreamAreDropped) {
    makeService();
    ASSERT_EQ(start(), nullptr);
    std::shared_ptr<FakeStream> stream = system_->stream(0);
    // The loop is not pumped between the emit and the stop, so the frame was accepted while the
    // stream was current and has to be refused at delivery.
    stream->emit(4, 2, red); // waits for the GUI thread when stop comes
    stop();
    loop_.runFor(100ms);
    EXPECT_TRUE(frames_.empty());
    EXPECT_TRUE(stream->stopped);

    // A second stop neither logs nor tells the fallback handler anything.
    stop();
    EXPECT_EQ(captureLogContaining("stop").size(), 1u);
    EXPECT_TRUE(fallbackStates_.empty());
}

TEST_F(ScreenCaptureServiceTest, ASuspendedInteractionKeepsOnlyTheNewestFrameAndDeliversItOnceAfter) {
    makeService();
    ASSERT_EQ(start(), nullptr);
    std::shared_ptr<FakeStream> stream = system_->stream(0);
    service_->setInteractionSuspended(true);
    for (auto colour : {red, green, blue}) {
        // Pumping after each emit gives the frame its chance to be delivered, so an empty list
        // shows that suspension held it back and not a loop that stood still.
        stream->emit(4, 2, colour);
        loop_.runFor(30ms);
    }
    EXPECT_TRUE(frames_.empty());

    // Refreshes do nothing meanwhile, even forced and across displays.
    captureRect_ = Rect{1200, 100, 300, 200};
    // The rectangle now lies on the right display, where a forced refresh would otherwise restart
    // the stream.
    refresh(true);
    EXPECT_EQ(system_->streamCount(), 1u);
    // Differs from the rectangle that capture started with, which gives the unforced refresh below
    // something to detect if the service fails to record it on resuming.
    captureRect_ = Rect{150, 120, 300, 200};

    // The held frame is delivered inside this call: the next line checks it without pumping the
    // loop.
    service_->setInteractionSuspended(false);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(firstPixel(frames_[0]), blue);
    // The rectangle at that moment became the last one delivered for: an unforced refresh sees no change.
    refresh(false);
    EXPECT_EQ(frames_.size(), 1u);
    EXPECT_THAT(captureLogContaining("interaction"),
                ElementsAre("[capture] interactionSuspended=true", "[capture] interactionSuspended=false"));
}

TEST_F(ScreenCaptureServiceTest, FollowsThePanelWithinADisplayAndOntoAnother) {
    makeService();
    ASSERT_EQ(start(), nullptr);
    std::shared_ptr<FakeStream> first = system_->stream(0);
    ASSERT_TRUE(emitAndDeliver(*first, red));

    // Less than half a point: the service's own timer sees no change.
    captureRect_ = Rect{100.3, 100.2, 300.4, 199.6};
    // The edges moved by 0.3, 0.2, 0.4 and 0.4 points. No refresh is called, so a second frame
    // here could come only from the service itself.
    loop_.runFor(300ms);
    EXPECT_EQ(frames_.size(), 1u);

    // Within the display: the newest frame again, for the new rectangle, and no restart.
    captureRect_ = Rect{400, 300, 300, 200};
    ASSERT_TRUE(loop_.runUntil([&] { return frames_.size() == 2; }));
    // The same buffer and not a copy: moving within the display needs no new picture from the
    // stream.
    EXPECT_EQ(frames_[1].buffer, frames_[0].buffer);
    // One move gives one more frame; the timer must not repeat it while the rectangle stays put.
    loop_.runFor(250ms);
    EXPECT_EQ(frames_.size(), 2u);
    // Force delivers the newest frame again although the rectangle is unchanged, but it does not
    // restart a stream on the same display.
    refresh(true);
    EXPECT_EQ(frames_.size(), 3u);
    EXPECT_EQ(system_->streamCount(), 1u);

    // Onto the other display: the old stream stops before the new one starts there.
    captureRect_ = Rect{1400, 300, 300, 200};
    // The stream is counted once it is made, which can be before it has started, so both
    // conditions are awaited.
    ASSERT_TRUE(loop_.runUntil([&] { return system_->streamCount() == 2 && system_->stream(1)->started; }));
    std::shared_ptr<FakeStream> second = system_->stream(1);
    EXPECT_TRUE(first->stopped);
    EXPECT_EQ(second->filter.display.displayID, 2u);

    std::size_t delivered = frames_.size();
    // The old stream object can still emit after its stop. Its frame belongs to an earlier
    // generation and must not appear beside those of the new display.
    first->emit(4, 2, green); // late frame of the old stream
    loop_.runFor(100ms);
    EXPECT_EQ(frames_.size(), delivered);
    ASSERT_TRUE(emitAndDeliver(*second, blue));
    EXPECT_EQ(frames_.back().rect, rightDisplay.frame);
    EXPECT_EQ(firstPixel(frames_.back()), blue);
}

TEST_F(ScreenCaptureServiceTest, ReconfigurationErrorsBecomeTheStatusText) {
    struct Case {
        const char* name;
        std::function<void(FakeScreenCaptureSystem&)> arrange;
        std::string status;
        std::string logged;
    };
    const Case cases[] = {
        {"query error", [](FakeScreenCaptureSystem& s) { s.contentError = "query refused"; }, "L(屏幕连接失败)",
         "[capture] refresh error=\"query refused\""},
        {"displays gone", [](FakeScreenCaptureSystem& s) { s.setAnswers({{}}); }, "L(未找到可捕获的屏幕)",
         "[capture] refresh error=\"L(未找到可捕获的屏幕)\""},
        {"new stream refused", [](FakeScreenCaptureSystem& s) { s.streamStartError = "start refused"; },
         "L(屏幕连接失败)", "[capture] refresh error=\"start refused\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = std::make_shared<FakeScreenCaptureSystem>();
        system->screenList = {leftDisplay, rightDisplay};
        system->setAnswers({twoDisplays()});
        system_ = system;
        captureRect_ = Rect{100, 100, 300, 200};
        makeService();
        ASSERT_EQ(start(), nullptr);
        // Arranged after a successful start, so the error strikes the restart that the move to the
        // right display brings about.
        c.arrange(*system);
        captureRect_ = Rect{1400, 300, 300, 200};
        ASSERT_TRUE(loop_.runUntil([&] { return model_.statusText.get() == c.status; }));
        // The cases write to one log file, so the last matching line is the one that belongs to
        // this case. For system errors the log keeps the original text while the status shows a
        // general one.
        EXPECT_EQ(captureLogContaining("refresh error").back(), c.logged);
        service_.reset();
        // The model is shared by the cases, and a leftover text could satisfy the next wait at
        // once.
        model_.statusText = "";
    }
}

TEST_F(ScreenCaptureServiceTest, FallbackFailuresAreCountedShownAndLoggedSparingly) {
    system_->setAnswers({{}});
    system_->imageAvailable = false;
    makeService();
    ASSERT_EQ(start(), nullptr);
    // The first try is made before start completes, so its failure already shows here.
    EXPECT_EQ(model_.statusText.get(), "L(重连中 · 1 次)");
    // Waiting for the 21st failure puts the 20th safely in the past and shows that the status
    // counts on while the log stays quiet between 3 and 20.
    ASSERT_TRUE(loop_.runUntil([&] { return model_.statusText.get() == "L(重连中 · 21 次)"; }, 20s));
    std::vector<std::string> logged = captureLogContaining("error count");
    std::vector<std::string> expected;
    for (int count : {1, 2, 3, 20})
        expected.push_back("[capture] fallback=displayImage error count=" + std::to_string(count) +
                           " message=\"Display image capture is unavailable\"");
    EXPECT_EQ(logged, expected);
    // Availability is asked first, so no image is requested at all.
    EXPECT_EQ(system_->imageRequests, 0);
}

TEST_F(ScreenCaptureServiceTest, FallbackWithoutScreensShowsNoDisplays) {
    system_->setAnswers({{}});
    // Without screens the status names the missing display instead of counting reconnections.
    system_->screenList.clear();
    makeService();
    ASSERT_EQ(start(), nullptr);
    EXPECT_EQ(model_.statusText.get(), "L(未找到可捕获的屏幕)");
    // The space after the 2 keeps count=20 from matching. A second failure shows that the fallback
    // keeps trying.
    ASSERT_TRUE(loop_.runUntil([&] { return !captureLogContaining("count=2 ").empty(); }));
    EXPECT_EQ(captureLogContaining("error count").front(),
              "[capture] fallback=displayImage error count=1 message=\"No NSScreen displays\"");
}

TEST_F(ScreenCaptureServiceTest, FallbackRecoversAfterFailuresWithoutTouchingTheStatus) {
    system_->setAnswers({{}});
    auto image = system_->image;
    // The counter is held by pointer because a std::function may be copied, and the copies have to
    // count together.
    auto calls = std::make_shared<std::atomic<int>>(0);
    system_->image = [image, calls](std::uint32_t displayID) -> std::optional<PixelBuffer> {
        // Calls 1 to 3 fail and the fourth gives the fixture's image, hence failures=3 in the log.
        if (++*calls <= 3)
            return std::nullopt;
        return image(displayID);
    };
    makeService();
    ASSERT_EQ(start(), nullptr);
    ASSERT_TRUE(loop_.runUntil([&] { return !frames_.empty(); }));
    // The text of the last failure stays: a successful image leaves the status alone.
    EXPECT_EQ(model_.statusText.get(), "L(重连中 · 3 次)");
    EXPECT_THAT(captureLogContaining("recovered"), ElementsAre("[capture] fallback=displayImage recovered failures=3"));
    EXPECT_THAT(captureLogContaining("message="), ::testing::Each(HasSubstr("Display image capture failed")));
}

TEST_F(ScreenCaptureServiceTest, FallbackTakesNoImageWhileTheInteractionIsSuspended) {
    system_->setAnswers({{}});
    makeService();
    // Set before start, so the fallback begins suspended: it is announced as active but must not
    // ask for an image until the suspension ends.
    service_->setInteractionSuspended(true);
    ASSERT_EQ(start(), nullptr);
    loop_.runFor(300ms);
    EXPECT_EQ(system_->imageRequests, 0);
    EXPECT_EQ(fallbackStates_, std::vector<bool>{true});
    service_->setInteractionSuspended(false);
    ASSERT_TRUE(loop_.runUntil([&] { return !frames_.empty(); }));
}

} // namespace
} // namespace norvale
