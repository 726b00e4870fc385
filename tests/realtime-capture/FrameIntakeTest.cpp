// Frame intake on the stream's thread: what the sample receiver keeps and copies, and the generation
// gate that decides which frames still count.
#include "realtime/capture/CaptureFrameGate.h"
#include "realtime/capture/StreamOutput.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvale {
namespace {

TEST(StreamOutputTest, CopiesPaddedRowsIntoAnUnpaddedBufferOfItsOwn) {
    // 3 × 2 pixels in rows of 16 bytes: the last 4 bytes of each row are padding.
    std::vector<std::uint8_t> pixels(32, 0xee);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i)
            pixels[static_cast<std::size_t>(y * 16 + i)] = static_cast<std::uint8_t>(y * 12 + i);
    CaptureSample sample{pixels.data(), 3, 2, 16, CapturePixelFormat::bgra8};

    std::vector<SharedPixelBuffer> received;
    StreamOutput output;
    output.onFrame = [&](SharedPixelBuffer buffer) { received.push_back(std::move(buffer)); };
    output.receive(sample);
    std::fill(pixels.begin(), pixels.end(), 0); // the stream reuses its memory

    ASSERT_EQ(received.size(), 1u);
    const PixelBuffer& copy = *received[0];
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(copy.bytesPerRow, 12u);
    std::vector<std::uint8_t> expected(24);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(copy.bytes, expected);
}

TEST(StreamOutputTest, DropsSamplesThatCannotBeCopied) {
    std::vector<std::uint8_t> pixels(64, 1);
    const CaptureSample cases[] = {
        {pixels.data(), 2, 2, 8, CapturePixelFormat::unknown}, {nullptr, 2, 2, 8, CapturePixelFormat::bgra8},
        {pixels.data(), 2, 2, 7, CapturePixelFormat::bgra8},   {pixels.data(), 0, 2, 8, CapturePixelFormat::bgra8},
        {pixels.data(), 2, -1, 8, CapturePixelFormat::bgra8},
    };
    int received = 0;
    StreamOutput output;
    output.onFrame = [&](SharedPixelBuffer) { ++received; };
    for (const CaptureSample& sample : cases)
        output.receive(sample);
    EXPECT_EQ(received, 0);
    StreamOutput unconnected; // no consumer yet: nothing happens
    unconnected.receive({pixels.data(), 2, 2, 8, CapturePixelFormat::bgra8});
}

TEST(CaptureFrameGateTest, OnlyFramesOfTheOpenGenerationCount) {
    CaptureFrameGate gate;
    EXPECT_EQ(gate.context(), std::nullopt);
    Rect display{0, 0, 1280, 800};
    CaptureFrameGate::Context first = gate.begin(display);
    EXPECT_TRUE(gate.accepts(first));

    // A new stream on the same display: the old stream's frames no longer count.
    CaptureFrameGate::Context second = gate.begin(display);
    EXPECT_FALSE(gate.accepts(first));
    EXPECT_TRUE(gate.accepts(second));
    EXPECT_EQ(gate.context(), second);

    gate.invalidate();
    EXPECT_FALSE(gate.accepts(second));
    EXPECT_EQ(gate.context(), std::nullopt);
    CaptureFrameGate::Context third = gate.begin(display);
    EXPECT_GT(third.generation, second.generation + 1); // the invalidation counted too
}

} // namespace
} // namespace norvale
