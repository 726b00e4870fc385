#include "platform/textlines/ScaledHardSwishLayer.h"

#include <opencv2/dnn.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace norvale {
namespace {

// Across both bends of the activation; 11 values a channel, so that the last few are not a whole
// vector register.
const std::vector<float> values = {-7.f, -3.f, -2.5f, -1.f, 0.f, 0.5f, 2.f, 3.f, 4.5f, 6.f, 100.f};

float expected(float x, float scale, float bias) {
    return scale * x * std::clamp(x + 3.f, 0.f, 6.f) / 6.f + bias;
}

cv::dnn::LayerParams activationParams(float scale, float bias) {
    cv::dnn::LayerParams params;
    params.name = "activation";
    params.type = "ScaledHardSwish";
    params.set("scale", scale);
    params.set("bias", bias);
    return params;
}

// Two channels holding the values, the second one doubled.
cv::Mat twoChannelInput() {
    cv::Mat input({1, 2, 1, static_cast<int>(values.size())}, CV_32F);
    for (std::size_t i = 0; i < values.size(); ++i) {
        input.ptr<float>(0, 0)[i] = values[i];
        input.ptr<float>(0, 1)[i] = 2 * values[i];
    }
    return input;
}

void expectActivated(const cv::Mat& output, float scale, float bias) {
    ASSERT_EQ(output.total(), 2 * values.size());
    for (int channel = 0; channel < 2; ++channel) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float x = values[i] * static_cast<float>(channel + 1);
            EXPECT_NEAR(output.ptr<float>(0, channel)[i], expected(x, scale, bias), 1e-3f * (1 + std::abs(x)))
                << "channel " << channel << ", x = " << x;
        }
    }
}

TEST(ScaledHardSwishLayer, ActivatesAloneAndInsideTheConvolutionBeforeIt) {
    registerScaledHardSwishLayer();
    for (auto [scale, bias] : {std::pair{1.f, 0.f}, std::pair{0.75f, -0.25f}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << ", bias " << bias);
        cv::dnn::Net alone;
        cv::dnn::LayerParams params = activationParams(scale, bias);
        alone.addLayerToPrev(params.name, params.type, params);
        alone.setInput(twoChannelInput());
        expectActivated(alone.forward(), scale, bias);

        // A 1 × 1 convolution that passes each channel through: OpenCV fuses the activation into it
        // and applies it to the convolution's output plane by plane.
        cv::dnn::Net fused;
        cv::dnn::LayerParams convolution;
        convolution.name = "convolution";
        convolution.type = "Convolution";
        convolution.set("kernel_size", 1);
        convolution.set("num_output", 2);
        convolution.set("bias_term", true);
        cv::Mat weights({2, 2, 1, 1}, CV_32F, cv::Scalar(0));
        weights.ptr<float>(0)[0] = 1;
        weights.ptr<float>(1)[1] = 1;
        convolution.blobs = {weights, cv::Mat::zeros(1, 2, CV_32F)};
        fused.addLayerToPrev(convolution.name, convolution.type, convolution);
        fused.addLayerToPrev(params.name, params.type, params);
        fused.setInput(twoChannelInput());
        expectActivated(fused.forward(), scale, bias);
    }
}

} // namespace
} // namespace norvale
