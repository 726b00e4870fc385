// The depthwise 5 × 5 convolution layer: each channel copied into a padded scratch plane, then
// convolved eight columns at a time.
#include "platform/textlines/DepthwiseConvolutionLayer.h"

#include "platform/textlines/UnseenBySanitizer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace norvale {
namespace {

// Eight floats: one AVX register, or two SSE ones on processors without AVX.
typedef float Float8 __attribute__((vector_size(32)));
constexpr int lanes = 8;
constexpr int side = 5;

// One channel's plane, already padded: `padded` holds its rows of `paddedWidth` values, the input's
// `width` columns starting two in and at least `lanes` zero columns after them; `weights` holds the
// 5 × 5 kernel row by row. Writes `outputRows` rows of `width` values. Each kernel row is summed apart
// and the five sums added at the end, so that the processor works on five chains of additions at once.
[[gnu::always_inline]] inline void convolvePlane(const float* padded, int paddedWidth, int width, int outputRows,
                                                 int rowStride, const float* weights, float bias, float* output) {
    for (int y = 0; y < outputRows; ++y, output += width) {
        const float* top = padded + static_cast<std::size_t>(y) * rowStride * paddedWidth;
        for (int x = 0; x < width; x += lanes) {
            Float8 rowSums[side];
#pragma GCC unroll 5
            for (int i = 0; i < side; ++i) {
                const float* row = top + static_cast<std::size_t>(i) * paddedWidth + x;
                Float8 rowSum{};
#pragma GCC unroll 5
                for (int j = 0; j < side; ++j) {
                    Float8 values;
                    std::memcpy(&values, row + j, sizeof values);
                    rowSum += weights[i * side + j] * values;
                }
                rowSums[i] = rowSum;
            }
            const Float8 sum = ((rowSums[0] + rowSums[1]) + (rowSums[2] + rowSums[3])) + (rowSums[4] + bias);
            std::memcpy(output + x, &sum, sizeof(float) * std::min(lanes, width - x));
        }
    }
}

[[gnu::target("avx2,fma")]] void convolvePlaneWide(const float* padded, int paddedWidth, int width, int outputRows,
                                                   int rowStride, const float* weights, float bias, float* output) {
    convolvePlane(padded, paddedWidth, width, outputRows, rowStride, weights, bias, output);
}

void convolvePlaneBaseline(const float* padded, int paddedWidth, int width, int outputRows, int rowStride,
                           const float* weights, float bias, float* output) {
    convolvePlane(padded, paddedWidth, width, outputRows, rowStride, weights, bias, output);
}

// The planes of a range of channels, as one of OpenCV's parallel loop bodies. A body of our own rather
// than a lambda: OpenCV hands a lambda to its workers in a std::function whose reads the sanitizer
// would see outside the UnseenBySanitizer scope.
struct PlaneConvolutions : cv::ParallelLoopBody {
    const float* input = nullptr;
    float* output = nullptr;
    const float* weights = nullptr; // 25 a channel
    const float* biases = nullptr;
    const cv::dnn::ActivationLayer* activation = nullptr;
    int channels = 0;
    int rows = 0;
    int width = 0;
    int outputRows = 0;
    int rowStride = 1;
    bool wide = false;

    void operator()(const cv::Range& planes) const override {
        [[maybe_unused]] const UnseenBySanitizer unseen;
        constexpr int pad = side / 2;
        const int paddedWidth = width + 2 * pad + lanes;
        const std::size_t inputPlane = static_cast<std::size_t>(rows) * width;
        const std::size_t outputPlane = static_cast<std::size_t>(outputRows) * width;
        std::vector<float> padded(static_cast<std::size_t>(rows + 2 * pad) * paddedWidth, 0.f);
        for (int plane = planes.start; plane < planes.end; ++plane) {
            const int channel = plane % channels;
            const float* source = input + plane * inputPlane;
            for (int y = 0; y < rows; ++y)
                std::memcpy(&padded[static_cast<std::size_t>(y + pad) * paddedWidth + pad], source + y * width,
                            sizeof(float) * width);
            float* destination = output + plane * outputPlane;
            (wide ? convolvePlaneWide : convolvePlaneBaseline)(padded.data(), paddedWidth, width, outputRows, rowStride,
                                                               weights + channel * side * side, biases[channel],
                                                               destination);
            if (activation)
                activation->forwardSlice(destination, destination, static_cast<int>(outputPlane), outputPlane, channel,
                                         channel + 1);
        }
    }
};

class DepthwiseConvolutionLayer : public cv::dnn::Layer {
public:
    explicit DepthwiseConvolutionLayer(const cv::dnn::LayerParams& params)
        : rowStride_(params.get<int>("row_stride", 1)) {
        setParamsFrom(params);
        CV_Assert(blobs.size() == 2 && blobs[0].type() == CV_32F && blobs[0].dims == 4 && blobs[0].size[1] == 1);
        CV_Assert(blobs[0].size[2] == side && blobs[0].size[3] == side);
        CV_Assert(blobs[1].type() == CV_32F && blobs[1].total() == static_cast<std::size_t>(blobs[0].size[0]));
        CV_Assert(rowStride_ == 1 || rowStride_ == 2);
        blobs[0] = blobs[0].clone();
        blobs[1] = blobs[1].clone();
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<DepthwiseConvolutionLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        const cv::dnn::MatShape& input = inputs.at(0);
        CV_Assert(input.size() == 4 && input[1] == blobs[0].size[0]);
        outputs.assign(1, {input[0], input[1], input[2] > 0 ? (input[2] - 1) / rowStride_ + 1 : 0, input[3]});
        return false;
    }

    // OpenCV's fusion hands over the activation after this layer, applied here to each finished plane.
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override {
        activation_ = layer;
        return !activation_.empty();
    }

    void forward(cv::InputArrayOfArrays inputArrays, cv::OutputArrayOfArrays outputArrays,
                 cv::OutputArrayOfArrays) override {
        const cv::Mat input = inputArrays.getMat(0);
        cv::Mat output = outputArrays.getMat(0); // a header over the network's buffer
        CV_Assert(input.type() == CV_32F && input.isContinuous() && output.isContinuous());
        PlaneConvolutions convolutions;
        convolutions.input = input.ptr<float>();
        convolutions.output = output.ptr<float>();
        convolutions.weights = blobs[0].ptr<float>();
        convolutions.biases = blobs[1].ptr<float>();
        convolutions.activation = activation_.get();
        convolutions.channels = input.size[1];
        convolutions.rows = input.size[2];
        convolutions.width = input.size[3];
        convolutions.outputRows = output.size[2];
        convolutions.rowStride = rowStride_;
        convolutions.wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        cv::parallel_for_(cv::Range(0, input.size[0] * input.size[1]), convolutions);
    }

private:
    int rowStride_;
    cv::Ptr<cv::dnn::ActivationLayer> activation_;
};

} // namespace

void registerDepthwiseConvolutionLayer() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        cv::dnn::LayerFactory::registerLayer("DepthwiseConvolution", DepthwiseConvolutionLayer::create);
    });
}

} // namespace norvale
