// The scaled hard-swish layer: one pass, vectorised, and fusable into a convolution.
#include "platform/textlines/ScaledHardSwishLayer.h"

#include "platform/textlines/UnseenBySanitizer.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace norvale {
namespace {

// An activation layer: OpenCV's fusion hands it to the convolution before it, which calls
// forwardSlice on each finished stripe of its output.
class ScaledHardSwishLayer : public cv::dnn::ActivationLayer {
public:
    explicit ScaledHardSwishLayer(const cv::dnn::LayerParams& params)
        : scale_(params.get<float>("scale", 1.f)), bias_(params.get<float>("bias", 0.f)) {
        // Gives the base class the layer's name, type and blobs; the initialisers above read only
        // the two attributes.
        setParamsFrom(params);
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<ScaledHardSwishLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        // The activation works value by value, so its one output takes the first input's shape;
        // forward checks that the totals agree.
        outputs.assign(1, inputs.at(0));
        return true; // may write over its input
    }

    // Alone (not after a convolution): the whole blob, in stripes over OpenCV's threads.
    void forward(cv::InputArrayOfArrays inputArrays, cv::OutputArrayOfArrays outputArrays,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputArrays.getMatVector(inputs);
        outputArrays.getMatVector(outputs);
        const cv::Mat& input = inputs.at(0);
        // The stripes below walk raw float pointers from the first value to the last, which holds
        // only for float data without gaps between rows.
        CV_Assert(input.type() == CV_32F && input.isContinuous() && outputs.at(0).total() == input.total());
        const float* source = input.ptr<float>();
        float* destination = outputs[0].ptr<float>();
        const std::size_t count = input.total();
        constexpr int stripes = 16;
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
            // Neighbouring stripes share a bound, so each value is handled once whatever the
            // count: 100 values give [0, 6), [6, 12) and so on to [93, 100). With fewer than 16
            // values some stripes are empty, and apply then does nothing. A range may span several
            // stripes.
            const std::size_t begin = count * range.start / stripes;
            const std::size_t end = count * range.end / stripes;
            apply(source + begin, destination + begin, end - begin);
        });
    }

    // `len` values of each channel cn0...cn1-1, whose planes lie `planeSize` apart.
    void forwardSlice(const float* source, float* destination, int len, std::size_t planeSize, int cn0,
                      int cn1) const override {
        // The pointers advance by planeSize, not len, since a stripe may fill only part of each
        // plane. A negative len becomes 0 before the cast, which would otherwise make it a huge
        // count.
        for (int channel = cn0; channel < cn1; ++channel, source += planeSize, destination += planeSize)
            apply(source, destination, static_cast<std::size_t>(std::max(len, 0)));
    }

private:
    // With scale 1 and bias 0, x = 1 gives 1 * 4 / 6 = 0.67, x = 5 gives 5 and x = -4 gives 0.
    // Each value is read before its own place is written, so source and destination may be the
    // same buffer.
    void apply(const float* source, float* destination, std::size_t count) const {
        [[maybe_unused]] const UnseenBySanitizer unseen;
        const float factor = scale_ / 6.f;
        std::size_t i = 0;
#if CV_SIMD
        const cv::v_float32 three = cv::vx_setall_f32(3.f), zero = cv::vx_setzero_f32(), six = cv::vx_setall_f32(6.f),
                            vectorFactor = cv::vx_setall_f32(factor), vectorBias = cv::vx_setall_f32(bias_);
        constexpr std::size_t lanes = cv::v_float32::nlanes;
        // Takes whole vectors only: with 4 lanes and 10 values it handles 0 to 7 and leaves 8 and
        // 9 to the scalar loop. Stripes can begin at any index, hence the unaligned load and
        // store.
        for (; i + lanes <= count; i += lanes) {
            const cv::v_float32 x = cv::vx_load(source + i);
            const cv::v_float32 gate = cv::v_min(cv::v_max(x + three, zero), six);
            cv::v_store(destination + i, cv::v_fma(x * gate, vectorFactor, vectorBias));
        }
#endif
        // Finishes the tail, or does all the work where CV_SIMD is off, so its formula must stay
        // the same as the vector one.
        for (; i < count; ++i) {
            const float x = source[i];
            destination[i] = x * std::clamp(x + 3.f, 0.f, 6.f) * factor + bias_;
        }
    }

    float scale_;
    float bias_;
};

} // namespace

void registerScaledHardSwishLayer() {
    static std::once_flag registered;
    // Callers that arrive during the first registration wait until it is done, so the type is
    // known whenever this function returns.
    std::call_once(registered,
                   [] { cv::dnn::LayerFactory::registerLayer("ScaledHardSwish", ScaledHardSwishLayer::create); });
}

} // namespace norvale
