/*
 * Measures how far screen content moved between two captures, using synthetic noise frames cut
 * from one field at chosen offsets. The tracker keeps a reference frame: the first estimate only
 * stores it and returns nothing, and later ones return the displacement from it in frame pixels.
 * The tests therefore prime a tracker, feed it a second frame and often a third, whose result
 * reveals which frame was kept as the reference. The static makeSample, which cuts out and shrinks
 * a grey picture, is also tested by itself.
 */
#include "realtime/pipeline/ScreenMotionTracker.h"

#include "FrameFixtures.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::noiseFrame;
using Displacement = ScreenMotionTracker::Displacement;

// The sizes range from small frames to full screens and include moves of a single pixel, which
// have to survive any shrinking of the sample.
TEST(ScreenMotionTrackerTest, MeasuresPureTranslationsInFramePixelsWithYDownwards) {
    struct Case {
        int width, height, dx, dy;
    };
    // The content moves by (dx, dy): the new frame shows the field from (-dx, -dy).
    for (Case c : {Case{400, 300, 0, -40}, Case{400, 300, 13, 7}, Case{640, 360, -25, 0}, Case{1280, 720, 0, 57},
                   Case{2000, 300, 31, -3}, Case{1920, 1080, 0, 1}, Case{1920, 1080, -2, 0}, Case{1920, 1080, 1, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " by " << c.dx << "," << c.dy);
        ScreenMotionTracker tracker;
        // One point per pixel, so the rectangle adds no scale to the result.
        Rect capture{0, 0, double(c.width), double(c.height)};
        EXPECT_EQ(tracker.estimate(noiseFrame(c.width, c.height, 0, 0), std::nullopt, capture), std::nullopt);
        // For a move of (13, 7) the new frame starts at (-13, -7) in the field, so what was at (0,
        // 0) now appears at (13, 7).
        auto moved = tracker.estimate(noiseFrame(c.width, c.height, -c.dx, -c.dy), std::nullopt, capture);
        ASSERT_TRUE(moved);
        EXPECT_NEAR(moved->dx, c.dx, 0.25);
        EXPECT_NEAR(moved->dy, c.dy, 0.25);
    }
}

TEST(ScreenMotionTrackerTest, SameBufferTwiceIsNoMotionAndKeepsTheReference) {
    ScreenMotionTracker tracker;
    Rect capture{0, 0, 400, 300};
    SharedPixelBuffer first = noiseFrame(400, 300, 0, 0);
    tracker.estimate(first, std::nullopt, capture);
    EXPECT_EQ(tracker.estimate(first, std::nullopt, capture), (Displacement{0, 0}));
    // The field origin goes from 0 to 20, so the content moves up by 20 and dy is -20.
    auto moved = tracker.estimate(noiseFrame(400, 300, 0, 20), std::nullopt, capture);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->dy, -20, 0.25);
}

TEST(ScreenMotionTrackerTest, NewBufferWithTheSameSampledPixelsIsNoMotion) {
    ScreenMotionTracker tracker;
    Rect capture{0, 0, 800, 600};
    // Grown by 160, the viewport spans x from 40 to 660 of the 800 pixel wide frame.
    const Rect viewport{200, 150, 300, 200};
    tracker.estimate(noiseFrame(800, 600, 0, 0), viewport, capture);
    // A fresh capture of a still screen: equal pixels in a new buffer.
    EXPECT_EQ(tracker.estimate(noiseFrame(800, 600, 0, 0), viewport, capture), (Displacement{0, 0}));

    // A change outside the sampled area (the viewport grown by 160) is no motion either.
    SharedPixelBuffer still = noiseFrame(800, 600, 0, 0);
    PixelBuffer corner = *still;
    // Pixel 790 lies to the right of x = 660 and so outside the sample. Row 590 alone would not
    // be, as the grown area reaches past the bottom edge. The XOR guarantees a different byte.
    corner.row(590)[4 * 790] ^= 0xFF;
    EXPECT_EQ(tracker.estimate(std::make_shared<const PixelBuffer>(corner), viewport, capture), (Displacement{0, 0}));

    // The next real move is measured against the still screen.
    auto moved = tracker.estimate(noiseFrame(800, 600, 0, 12), viewport, capture);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->dx, 0, 0.25);
    EXPECT_NEAR(moved->dy, -12, 0.25);
}

// Here the samples differ, so the shortcut for equal pixels cannot answer. The measured result
// must still be exactly zero and not merely close to it.
TEST(ScreenMotionTrackerTest, OneChangedPixelInTheSampleIsMeasuredAsNoMove) {
    ScreenMotionTracker tracker;
    Rect capture{0, 0, 800, 600};
    SharedPixelBuffer first = noiseFrame(800, 600, 0, 0);
    tracker.estimate(first, std::nullopt, capture);
    PixelBuffer changed = *first;
    changed.row(300)[4 * 400] ^= 0xFF; // a caret blinking, say
    auto motion = tracker.estimate(std::make_shared<const PixelBuffer>(changed), std::nullopt, capture);
    ASSERT_TRUE(motion);
    EXPECT_EQ(*motion, (Displacement{0, 0}));
}

TEST(ScreenMotionTrackerTest, ViewportOutsideTheCaptureGivesNothingAndKeepsTheReference) {
    ScreenMotionTracker tracker;
    Rect capture{100, 100, 400, 300};
    tracker.estimate(noiseFrame(400, 300, 0, 0), std::nullopt, capture);
    // Grown by 160, this viewport starts at x = 740, while the capture ends at x = 500, so there
    // is nothing to sample.
    EXPECT_EQ(tracker.estimate(noiseFrame(400, 300, 5, 5), Rect{900, 900, 50, 50}, capture), std::nullopt);
    // Grown by 160 it still touches the capture: measured against the first frame.
    auto moved = tracker.estimate(noiseFrame(400, 300, 0, -9), Rect{620, 150, 50, 50}, capture);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->dx, 0, 0.25);
    // From origin 0 to -9 the content moves down by 9. Had the frame at (5, 5) become the
    // reference, the result would be (5, 14).
    EXPECT_NEAR(moved->dy, 9, 0.25);
}

TEST(ScreenMotionTrackerTest, ChangedCaptureOrFrameSizeReprimes) {
    ScreenMotionTracker tracker;
    tracker.estimate(noiseFrame(400, 300, 0, 0), std::nullopt, {0, 0, 400, 300});
    // Only the capture height differs. The tracker gives no result but adopts this frame as its
    // new reference.
    EXPECT_EQ(tracker.estimate(noiseFrame(400, 300, 0, 10), std::nullopt, {0, 0, 400, 200}), std::nullopt);
    auto moved = tracker.estimate(noiseFrame(400, 300, 0, 30), std::nullopt, {0, 0, 400, 200});
    ASSERT_TRUE(moved);
    // 10 to 30 gives -20; measured from the very first frame it would be -30.
    EXPECT_NEAR(moved->dy, -20, 0.25);
    // The capture is the same this time, so the narrower frame alone causes the restart.
    EXPECT_EQ(tracker.estimate(noiseFrame(300, 300, 0, 30), std::nullopt, {0, 0, 400, 200}), std::nullopt);
}

TEST(ScreenMotionTrackerTest, ViewportLimitsTheSampleToItsSurroundings) {
    // Only the area around the viewport moves; the rest of the frame stays.
    SharedPixelBuffer still = noiseFrame(1200, 800, 0, 0);
    PixelBuffer movedImage = *still;
    SharedPixelBuffer shifted = noiseFrame(1200, 800, 0, -12);
    // Copies the upper 400 rows of the left 600 pixels, a quarter of the picture. Measured over
    // the whole frame, the still part would prevail.
    for (int y = 0; y < 400; ++y)
        std::copy(shifted->row(y), shifted->row(y) + 4 * 600, movedImage.row(y));
    ScreenMotionTracker tracker;
    Rect capture{0, 0, 1200, 800};
    // The viewport grown by 160 covers x 40 to 560 and rows 40 to 460, so all but its last 60 rows
    // lie in the moved part.
    tracker.estimate(still, Rect{200, 500, 200, 100}, capture); // y up: the top-left part of the frame
    auto moved = tracker.estimate(std::make_shared<const PixelBuffer>(movedImage), Rect{200, 500, 200, 100}, capture);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->dx, 0, 0.25);
    EXPECT_NEAR(moved->dy, 12, 0.25);
}

TEST(ScreenMotionTrackerTest, SampleOfAWideStripIsAtMost512PixelsLong) {
    SharedPixelBuffer frame = noiseFrame(2000, 300, 0, 0);
    // The scale 0.256 turns 2000 x 300 into 512 x 76.8, and the height is rounded to 77.
    auto sample = ScreenMotionTracker::makeSample(*frame, 300, {0, 0, 2000, 300}, 512.0 / 2000);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->width, 512);
    EXPECT_EQ(sample->height, 77);
    EXPECT_EQ(sample->format, PixelImage::Format::grey8);
}

TEST(ScreenMotionTrackerTest, SampleRectangleIsMeasuredFromTheBottom) {
    PixelBuffer image = PixelBuffer::blank(4, 4);
    for (int x = 0; x < 4; ++x) { // the top row white, the rest black
        std::uint8_t* pixel = image.row(0) + x * 4;
        // With all four channels at 255 the grey value is 255 whatever weights the conversion
        // gives them.
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
    }
    // With y upwards, y = 3 in a picture 4 high is the top row, although it is row 0 in memory.
    auto top = ScreenMotionTracker::makeSample(image, 4, {0, 3, 4, 1}, 1);
    auto bottom = ScreenMotionTracker::makeSample(image, 4, {0, 0, 4, 1}, 1);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->row(0)[0], 255);
    EXPECT_EQ(bottom->row(0)[0], 0);
}

// A frame can state a size and still hold no bytes, so the size alone does not prove that there
// are pixels to read.
TEST(ScreenMotionTrackerTest, BufferWithoutPixelsLeavesTheReference) {
    PixelBuffer empty;
    empty.width = 64;
    empty.height = 64; // sizes without bytes
    EXPECT_EQ(ScreenMotionTracker::makeSample(empty, 64, {0, 0, 64, 64}, 1), std::nullopt);
    ScreenMotionTracker tracker;
    Rect capture{0, 0, 64, 64};
    tracker.estimate(noiseFrame(64, 64, 0, 0), std::nullopt, capture);
    EXPECT_EQ(tracker.estimate(std::make_shared<const PixelBuffer>(empty), std::nullopt, capture), std::nullopt);
    auto moved = tracker.estimate(noiseFrame(64, 64, 3, 0), std::nullopt, capture);
    ASSERT_TRUE(moved); // still measured against the last good frame
    EXPECT_NEAR(moved->dx, -3, 0.25);
}

} // namespace
} // namespace norvale
