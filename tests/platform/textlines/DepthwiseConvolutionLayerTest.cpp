/*
 * Compares the depthwise convolution layer with OpenCV's own grouped convolution, which serves as
 * the reference. Each shape gets random input, weights and bias, and both layers receive the same
 * data through one helper that builds a small network around them. Every shape runs twice, plain
 * and followed by the scaled hard-swish, so the layer is also checked with an activation behind
 * it. Both custom layer types have to be registered before a network can name them.
 */
#include "platform/textlines/DepthwiseConvolutionLayer.h"

#include "platform/textlines/ScaledHardSwishLayer.h"

#include <opencv2/dnn.hpp>

#include <gtest/gtest.h>

namespace norvale {
namespace {

struct Shape {
    int channels;
    int rows;
    int columns;
    // Applies to rows only: the reference is given a column stride of 1 for every shape.
    int rowStride;
};

// Runs one layer (and a scaled hard-swish after it, when asked) over the input.
cv::Mat run(cv::dnn::LayerParams layer, const cv::Mat& input, bool activated) {
    cv::dnn::Net net;
    net.addLayerToPrev(layer.name, layer.type, layer);
    if (activated) {
        cv::dnn::LayerParams activation;
        activation.name = "activation";
        activation.type = "ScaledHardSwish";
        activation.set("scale", 0.75f);
        activation.set("bias", -0.25f);
        net.addLayerToPrev(activation.name, activation.type, activation);
    }
    net.setInput(input);
    // The clone gives the caller its own values, independent of the buffers of a network that ends
    // with this function.
    return net.forward().clone();
}

// Widths around the eight columns that the layer reads at once, a single row, strides of one and two
// rows, and channels enough for OpenCV to share them among its threads.
TEST(DepthwiseConvolutionLayer, GivesWhatOpenCVsOwnConvolutionGives) {
    registerDepthwiseConvolutionLayer();
    registerScaledHardSwishLayer();
    const Shape shapes[] = {{3, 1, 1, 1},  {2, 5, 7, 1},   {4, 6, 8, 1},   {3, 12, 13, 1},
                            {2, 7, 37, 2}, {5, 12, 80, 2}, {64, 6, 40, 1}, {2, 1, 9, 2}};
    // The fixed seed gives the same numbers on every run, so a failing shape can be reproduced.
    cv::RNG random(7);
    for (const Shape& shape : shapes) {
        for (bool activated : {false, true}) {
            SCOPED_TRACE(testing::Message() << shape.channels << " × " << shape.rows << " × " << shape.columns
                                            << ", row stride " << shape.rowStride << (activated ? ", activated" : ""));
            cv::Mat input({1, shape.channels, shape.rows, shape.columns}, CV_32F);
            random.fill(input, cv::RNG::UNIFORM, -4, 4);
            // One 5 × 5 kernel per channel, each reading a single input channel.
            cv::Mat weights({shape.channels, 1, 5, 5}, CV_32F);
            random.fill(weights, cv::RNG::UNIFORM, -1, 1);
            cv::Mat bias(1, shape.channels, CV_32F);
            random.fill(bias, cv::RNG::UNIFORM, -1, 1);

            cv::dnn::LayerParams ours;
            ours.name = "ours";
            ours.type = "DepthwiseConvolution";
            ours.set("row_stride", shape.rowStride);
            ours.blobs = {weights, bias};

            cv::dnn::LayerParams theirs;
            theirs.name = "theirs";
            theirs.type = "Convolution";
            theirs.set("kernel_size", 5);
            // Two cells of padding around a 5 × 5 kernel keep the width: 37 + 4 - 5 + 1 = 37. With
            // a row stride of 2, 7 rows become (7 + 4 - 5) / 2 + 1 = 4.
            theirs.set("pad", 2);
            theirs.set("stride_h", shape.rowStride);
            theirs.set("stride_w", 1);
            // As many groups as channels is what makes OpenCV's convolution depthwise.
            theirs.set("group", shape.channels);
            theirs.set("num_output", shape.channels);
            theirs.set("bias_term", true);
            theirs.blobs = {weights, bias};

            const cv::Mat expected = run(theirs, input, activated);
            const cv::Mat got = run(ours, input, activated);
            // Has to stop the test on a mismatch, since the norm below needs two arrays of one
            // size.
            ASSERT_EQ(got.size, expected.size);
            // The infinity norm is the largest single difference, so one wrong value fails the
            // test however many others agree.
            EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-4);
        }
    }
}

} // namespace
} // namespace norvale
