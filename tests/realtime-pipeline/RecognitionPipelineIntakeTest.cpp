// Frame intake of the recognition pipeline: gates, throttle, deferral, unchanged-frame skip, pause,
// immediate recognition, motion and shut-down.
#include "tests/realtime-pipeline/PipelineTestParts.h"
#include "tests/support/ProcessRunner.h"

#include "realtime/services/DebugLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace norvale::testing {
namespace {

// Streaming the file's buffer copies the bytes as they are, line breaks included, so a search can
// match a log line together with its "\n". A file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The steps build on one another: each is compared with the frame and rectangle before it, so
// reordering the table changes what is expected.
TEST(RecognitionPipelineIntake, SkipsUnchangedFramesUntilPixelsOrCaptureRectangleChange) {
    PipelineHarness harness;
    harness.submit(PipelineHarness::frame(10));
    ASSERT_EQ(harness.processedCount(), 1u);

    // The skipped field is the counter's value after the step. It falls back to 0 on a recognised
    // frame, so it counts skips in a row and not a total.
    struct Step {
        std::uint8_t shade;
        Rect capture;
        bool recognised;
        std::int64_t skipped;
    };
    const Step steps[] = {
        {10, {0, 0, 800, 600}, false, 1}, // same pixels in a new buffer
        {10, {0, 0, 800, 600}, false, 2},
        {10, {5, 0, 800, 600}, true, 0}, // the capture rectangle moved
        {11, {5, 0, 800, 600}, true, 0}, // the pixels changed
    };
    // Both counters start at 1 for the frame recognised before the loop.
    std::size_t expected = 1;
    std::int64_t runs = 1;
    for (const Step& step : steps) {
        // A full second puts the frame beyond the throttle. Otherwise it could be deferred to the
        // timer and the counts would not tell a skip from a wait.
        harness.wall.advance(1);
        harness.submit(PipelineHarness::frame(step.shade), step.capture);
        expected += step.recognised ? 1 : 0;
        ++runs; // a skipped frame still counts as a start
        EXPECT_EQ(harness.processedCount(), expected);
        EXPECT_EQ(harness.read<std::int64_t>([](auto& p) { return p.skippedUnchangedFrameCount(); }), step.skipped);
        EXPECT_EQ(harness.read<std::int64_t>([](auto& p) { return p.recognitionRunCounter(); }), runs);
    }
}

// Two frames arrive too early. The first arms the timer, the second only replaces the deferred
// frame, and one firing recognises the replacement.
TEST(RecognitionPipelineIntake, ThrottledFramesShareOneTimerAndTheNewestIsRecognised) {
    PipelineHarness harness;
    harness.submit(PipelineHarness::frame(1));
    harness.wall.advance(1);
    harness.submit(PipelineHarness::frame(1)); // skipped, but starts the throttle clock
    ASSERT_EQ(harness.processedCount(), 1u);

    harness.wall.advance(0.1);
    harness.submit(PipelineHarness::frame(2));
    ASSERT_EQ(harness.timer->count(), 1u);
    // 0.1 s have passed since the skipped frame started and 0.12 s remain, which makes 0.22 s from
    // one start to the next.
    EXPECT_NEAR(harness.timer->delays()[0], 0.12, 1e-9);

    harness.wall.advance(0.05);
    SharedPixelBuffer newest = PipelineHarness::frame(3);
    harness.submit(newest);
    EXPECT_EQ(harness.timer->count(), 1u);
    // The comparison is of buffer pointers: frame 3 itself has taken the place of frame 2.
    EXPECT_EQ(harness.read<SharedPixelBuffer>([](auto& p) { return p.deferredFrame()->buffer; }), newest);

    // 0.05 + 0.07 s complete the 0.12 s that the timer was armed with for frame 2, so the later
    // frame did not prolong the wait.
    harness.wall.advance(0.07);
    harness.timer->fireAll();
    harness.settle();
    ASSERT_EQ(harness.processedCount(), 2u);
    EXPECT_EQ(harness.recognition->processed.back(), newest);
    EXPECT_FALSE(harness.read<bool>([](auto& p) { return p.hasDeferredRecognition(); }));
}

// The wait grows with the last recognition but is capped: half of 0.2 s is 0.1 s, while half of
// 1.0 s would be 0.5 s and comes out as 0.35 s.
TEST(RecognitionPipelineIntake, GapAfterAFinishIsHalfTheLastDurationAtMostAThirdOfASecondAndMore) {
    struct Case {
        double duration;
        double wait;
    };
    for (Case c : {Case{1.0, 0.35}, Case{0.2, 0.1}}) {
        PipelineHarness harness;
        // Moving the fake clock inside the recogniser makes the run appear to last d seconds
        // without sleeping.
        harness.recognition->duringProcess = [&harness, d = c.duration] { harness.wall.advance(d); };
        harness.submit(PipelineHarness::frame(1));
        // No time passes between the finish and this frame, so the timer's delay is the whole gap.
        harness.submit(PipelineHarness::frame(2));
        ASSERT_EQ(harness.timer->count(), 1u) << c.duration;
        EXPECT_NEAR(harness.timer->delays()[0], c.wait, 1e-9) << c.duration;
    }
}

// Frames that arrive during a run share a single waiting place. The third frame overwrites the
// second, which is never recognised.
TEST(RecognitionPipelineIntake, OnlyTheNewestFrameWaitingForARunningRecognitionIsRecognisedNext) {
    PipelineHarness harness;
    harness.recognition->holding = true;
    SharedPixelBuffer first = PipelineHarness::frame(1);
    harness.pipeline->frames().submit({first, {0, 0, 800, 600}});
    // The first frame must be inside the recogniser before more are sent. Otherwise a later one
    // could replace it before it starts, and processed[0] would differ.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(harness.recognition->mutex);
        return harness.recognition->waiting;
    }));
    SharedPixelBuffer second = PipelineHarness::frame(2);
    SharedPixelBuffer third = PipelineHarness::frame(3);
    harness.pipeline->frames().submit({second, {0, 0, 800, 600}});
    // Draining the queue here makes sure the second frame is already waiting when the third comes
    // in, so a real replacement is tested.
    harness.pipeline->waitForQueue(2s);
    harness.pipeline->frames().submit({third, {0, 0, 800, 600}});
    harness.pipeline->waitForQueue(2s);
    // The clock moves while the run is still held, so the run lasts 1 s and the gap after it is
    // the capped 0.35 s.
    harness.wall.advance(1);
    {
        // The flag is changed under the recogniser's mutex, so the held thread cannot miss the
        // change between testing the flag and going to sleep.
        std::lock_guard lock(harness.recognition->mutex);
        harness.recognition->holding = false;
        harness.recognition->changed.notify_all();
    }
    harness.settle(); // the newest waits for the gap after the finish
    EXPECT_EQ(harness.processedCount(), 1u);
    harness.wall.advance(0.35);
    harness.timer->fireAll();
    harness.settle();
    ASSERT_EQ(harness.processedCount(), 2u);
    EXPECT_EQ(harness.recognition->processed[0], first);
    EXPECT_EQ(harness.recognition->processed[1], third);
}

// Two things can hold back an unchanged frame: the stored fingerprint and the clock of the last
// start. The stages below show which of them a resume or a request clears.
TEST(RecognitionPipelineIntake, ResumeAndImmediateRequestsRecogniseAnUnchangedScreenAgain) {
    PipelineHarness harness;
    harness.submit(PipelineHarness::frame(1));

    harness.pipeline->setInteractionPaused(true);
    harness.wall.advance(1);
    harness.submit(PipelineHarness::frame(2));
    EXPECT_EQ(harness.processedCount(), 1u) << "frames are dropped while paused";
    EXPECT_EQ(harness.cache->pauses, std::vector<bool>{true});

    harness.pipeline->setInteractionPaused(false);
    // Same pixels as the last recognised frame, so only a forgotten fingerprint lets it through.
    harness.submit(PipelineHarness::frame(1));
    EXPECT_EQ(harness.processedCount(), 2u) << "resuming forgets the fingerprint and the start clock";
    EXPECT_DOUBLE_EQ(harness.read<double>([](auto& p) { return p.fastRefreshUntil(); }), harness.wall.now + 0.7);

    // Inside the open window a request only extends it and forgets the fingerprint.
    double started = harness.read<double>([](auto& p) { return p.lastOCRTime(); });
    harness.wall.advance(0.1);
    harness.pipeline->requestImmediateRecognition();
    EXPECT_DOUBLE_EQ(harness.read<double>([](auto& p) { return p.lastOCRTime(); }), started);
    // The resume window had 0.6 s left; the request moves its end to 1.2 s from now.
    EXPECT_DOUBLE_EQ(harness.read<double>([](auto& p) { return p.fastRefreshUntil(); }), harness.wall.now + 1.2);
    // 0 means that no frame is remembered. A frame with pixels is expected to hash to something
    // else, as the fingerprint test below checks.
    EXPECT_EQ(harness.read<std::uint64_t>([](auto& p) { return p.lastFrameFingerprint(); }), 0u);

    // After the window a request also clears the start clock: the unchanged frame is recognised at once.
    harness.wall.advance(5);
    harness.submit(PipelineHarness::frame(1));
    ASSERT_EQ(harness.processedCount(), 3u);
    harness.wall.advance(1);
    harness.submit(PipelineHarness::frame(1)); // skipped now, which restarts the start clock
    ASSERT_EQ(harness.processedCount(), 3u);
    harness.pipeline->requestImmediateRecognition();
    // With an infinite last start, no finite throttle interval can still be running.
    EXPECT_TRUE(std::isinf(harness.read<double>([](auto& p) { return p.lastOCRTime(); })));
    // The clock has not moved since the skipped frame, so this frame would be throttled if the
    // request had left the start clock alone.
    harness.submit(PipelineHarness::frame(1));
    EXPECT_EQ(harness.processedCount(), 4u);
}

// Both passes are the same except for the viewport update during recognition. The pass without a
// move proves that the paragraph would otherwise have arrived.
TEST(RecognitionPipelineIntake, ResultOfAnOlderCaptureRectangleIsDropped) {
    for (bool moveCapture : {false, true}) {
        PipelineHarness harness;
        harness.translator->table["Hello world"] = "你好，世界";
        harness.setLines({"Hello world"});
        harness.recognition->holding = true;
        harness.pipeline->updateViewport({0, 0, 800, 600}, std::nullopt);
        harness.pipeline->frames().submit({PipelineHarness::frame(1), {0, 0, 800, 600}});
        // The move has to come after the frame was taken in and before its result, so the test
        // waits until the recogniser is holding it.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(harness.recognition->mutex);
            return harness.recognition->waiting;
        }));
        if (moveCapture)
            harness.pipeline->updateViewport({0, 40, 800, 600}, std::nullopt);
        {
            std::lock_guard lock(harness.recognition->mutex);
            harness.recognition->holding = false;
            harness.recognition->changed.notify_all();
        }
        harness.settle();
        auto paragraphs = harness.read<std::size_t>([](auto& p) { return p.currentParagraphs().size(); });
        EXPECT_EQ(paragraphs, moveCapture ? 0u : 1u) << moveCapture;
        // Dropping the result also resets the fingerprint, so the same pixels can be recognised
        // again for the new rectangle.
        EXPECT_EQ(harness.read<std::uint64_t>([](auto& p) { return p.lastFrameFingerprint(); }) == 0, moveCapture);
    }
}

// The direction is a unit vector with y upwards. It is opposite to content motion but the same as
// a viewport move, and zero when the input is ignored.
TEST(RecognitionPipelineIntake, ReaderDirectionFollowsContentMotionAndViewportMovesWithinLimits) {
    struct Case {
        const char* name;
        std::function<void(PipelineHarness&)> act;
        Point direction;
    };
    const Rect capture{0, 0, 800, 600};
    const Case cases[] = {
        {"content moved up 100 pt: reader moves down",
         [&](PipelineHarness& h) {
             h.cache->onMotion({0, 100}, capture);
         },
         {0, -1}},
        {"1.5 pt is noise",
         [&](PipelineHarness& h) {
             h.cache->onMotion({0, 1.5}, capture);
         },
         {0, 0}},
        {"600 pt is a jump",
         [&](PipelineHarness& h) {
             h.cache->onMotion({600, 0}, capture);
         },
         {0, 0}},
        {"another capture rectangle",
         [&](PipelineHarness& h) {
             h.cache->onMotion({0, 100}, {1, 0, 800, 600});
         },
         {0, 0}},
        {"viewport moved right 50 pt",
         [&](PipelineHarness& h) {
             h.pipeline->updateViewport(capture, Rect{60, 10, 400, 300});
         },
         {1, 0}},
        {"capture rectangle changed",
         [&](PipelineHarness& h) {
             // The motion first sets a direction, so the zero expected here shows that a new
             // capture rectangle clears it, although the viewport also moved by 50 pt.
             h.cache->onMotion({0, 100}, capture);
             h.pipeline->updateViewport({0, 10, 800, 600}, Rect{60, 10, 400, 300});
         },
         {0, 0}},
    };
    for (const Case& c : cases) {
        PipelineHarness harness;
        // Gives every case a known capture and viewport to be compared with; the move from x = 10
        // to x = 60 is the 50 pt of the fifth case.
        harness.pipeline->updateViewport(capture, Rect{10, 10, 400, 300});
        c.act(harness);
        // Lets the queued update take effect before the direction is read.
        harness.pipeline->waitForQueue(2s);
        Point direction = harness.read<Point>([](auto& p) { return p.lookAhead().direction; });
        EXPECT_NEAR(direction.x, c.direction.x, 1e-9) << c.name;
        EXPECT_NEAR(direction.y, c.direction.y, 1e-9) << c.name;
    }
}

TEST(RecognitionPipelineIntake, ShutDownIgnoresLaterFramesStopsItsPartsAndLogsTheAdvancedSerial) {
    // The order of these declarations matters: the harness is destroyed first, then the logger it
    // uses, then the folder the log lies in.
    TemporaryDirectory folder;
    DebugLogger logger({folder.path(), true, false});
    PipelineHarness harness(&logger);
    harness.submit(PipelineHarness::frame(1));

    harness.pipeline->shutdown();
    harness.pipeline->waitForQueue(2s);
    // Five seconds rule out the throttle as the reason why the second frame is not recognised.
    harness.wall.advance(5);
    harness.submit(PipelineHarness::frame(2));
    EXPECT_EQ(harness.processedCount(), 1u);
    EXPECT_TRUE(harness.cache->stopped);
    // The recogniser is reset on another thread, so its counter is polled under its mutex.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(harness.recognition->mutex);
        return harness.recognition->resets == 1;
    }));
    EXPECT_TRUE(harness.pipeline->shutdownAndWait(2s));
    EXPECT_TRUE(harness.translator->engineStopped);
    // The log entry below carries serial 1, while the value after the second stop request is 2.
    EXPECT_EQ(harness.read<std::int64_t>([](auto& p) { return p.activeTranslationSerial(); }), 2);
    ASSERT_TRUE(logger.waitUntilWritten(2s));
    std::string log = fileText(logger.fileURL());
    EXPECT_NE(log.find("[pipeline] shutdown serial=1\n"), std::string::npos) << log;
}

TEST(RecognitionPipelineIntake, FingerprintHashesPixelsOnlyAndIsZeroWithoutPixels) {
    PixelBuffer plain = PixelBuffer::blank(3, 2);
    PixelBuffer padded = plain;
    // Three pixels of 4 bytes fill 12 bytes, so a stride of 16 leaves 4 padding bytes in each of
    // the two rows, 32 bytes in all.
    padded.bytesPerRow = 16;
    padded.bytes.assign(32, 0xEE); // padding bytes differ from the pixels'
    for (int y = 0; y < 2; ++y)
        std::fill(padded.row(y), padded.row(y) + 12, 0);
    // Even an all-blank picture must not hash to 0, because 0 stands for no fingerprint.
    EXPECT_NE(frameFingerprint(plain), 0u);
    EXPECT_EQ(frameFingerprint(plain), frameFingerprint(padded));

    PixelBuffer changed = plain;
    // Byte 5 is the second channel of the second pixel, so one channel of one pixel is enough to
    // change the hash.
    changed.bytes[5] = 1;
    EXPECT_NE(frameFingerprint(changed), frameFingerprint(plain));
    EXPECT_EQ(frameFingerprint(PixelBuffer{}), 0u);
}

} // namespace
} // namespace norvale::testing
