// Phase correlation on FFTW's real-to-complex transforms: cross-power spectrum, inverse transform,
// peak with a parabolic sub-pixel fit.
#include "realtime/pipeline/PhaseCorrelation.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

namespace norvale {
namespace {

using Complex = std::complex<float>;

// The smallest size of at least `value` whose only prime factors are 2, 3 and 5: FFTW is fastest there
// and pads far less than to a power of two.
int smoothSize(int value) {
    for (int size = std::max(value, 1);; ++size) {
        int rest = size;
        for (int factor : {2, 3, 5})
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1)
            return size;
    }
}

// FFTW's planner is not thread-safe; executing a finished plan on its own arrays is, per thread.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

// The forward and inverse plans of one padded size with the aligned arrays they run on.
class TransformPair {
public:
    TransformPair(int width, int height)
        : width_(width), height_(height), real_(fftwf_alloc_real(realCount())),
          spectrum_(fftwf_alloc_complex(spectrumCount())) {
        std::lock_guard lock(plannerLock());
        forward_ = fftwf_plan_dft_r2c_2d(height, width, real_, spectrum_, FFTW_ESTIMATE);
        inverse_ = fftwf_plan_dft_c2r_2d(height, width, spectrum_, real_, FFTW_ESTIMATE);
    }
    ~TransformPair() {
        std::lock_guard lock(plannerLock());
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        fftwf_free(real_);
        fftwf_free(spectrum_);
    }
    TransformPair(const TransformPair&) = delete;
    TransformPair& operator=(const TransformPair&) = delete;

    std::size_t realCount() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t spectrumCount() const { return static_cast<std::size_t>(width_ / 2 + 1) * height_; }
    float* real() { return real_; }
    Complex* spectrum() { return reinterpret_cast<Complex*>(spectrum_); }
    // real → spectrum
    void forward() { fftwf_execute(forward_); }
    // spectrum → real, without the 1/n factor, which the peak search does not need; overwrites the spectrum
    void inverse() { fftwf_execute(inverse_); }

private:
    int width_, height_;
    float* real_;
    fftwf_complex* spectrum_;
    fftwf_plan forward_ = nullptr;
    fftwf_plan inverse_ = nullptr;
};

// This thread's transforms of the given padded size, made on first use. A thread keeps the few sizes it
// used last; a moving panel changes the size only while its frame changes.
TransformPair& transformsFor(int width, int height) {
    constexpr std::size_t keptSizes = 4;
    thread_local std::map<std::pair<int, int>, std::unique_ptr<TransformPair>> pairs;
    auto key = std::make_pair(width, height);
    auto found = pairs.find(key);
    if (found != pairs.end())
        return *found->second;
    if (pairs.size() >= keptSizes)
        pairs.clear();
    return *pairs.emplace(key, std::make_unique<TransformPair>(width, height)).first->second;
}

// A Hann window value: 0 at both ends, 1 in the middle; 1 everywhere for a single sample.
std::vector<float> hannWindow(int count) {
    std::vector<float> window(static_cast<std::size_t>(count), 1.0f);
    if (count < 2)
        return window;
    for (int i = 0; i < count; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1)));
    return window;
}

// The vertex of the parabola through (-1, left), (0, centre), (1, right), within half a step.
double parabolicOffset(double left, double centre, double right) {
    double denominator = left - 2 * centre + right;
    if (!(std::fabs(denominator) > 1e-12))
        return 0;
    double offset = 0.5 * (left - right) / denominator;
    return std::fabs(offset) <= 0.5 ? offset : 0;
}

} // namespace

GreySpectrum greySpectrum(const PixelImage& grey) {
    GreySpectrum spectrum;
    if (!grey.isValid() || grey.format != PixelImage::Format::grey8)
        return spectrum;
    spectrum.width = grey.width;
    spectrum.height = grey.height;
    spectrum.paddedWidth = smoothSize(grey.width);
    spectrum.paddedHeight = smoothSize(grey.height);
    TransformPair& transforms = transformsFor(spectrum.paddedWidth, spectrum.paddedHeight);

    double sum = 0;
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            sum += grey.row(y)[x];
    const float mean = static_cast<float>(sum / (static_cast<double>(grey.width) * grey.height));
    // Removing the mean and tapering the edges keeps the image border from dominating the correlation.
    std::vector<float> columnWindow = hannWindow(grey.width), rowWindow = hannWindow(grey.height);
    float* real = transforms.real();
    std::memset(real, 0, transforms.realCount() * sizeof(float));
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = grey.row(y);
        float* target = real + static_cast<std::size_t>(y) * spectrum.paddedWidth;
        for (int x = 0; x < grey.width; ++x)
            target[x] = (row[x] - mean) * rowWindow[y] * columnWindow[x];
    }
    transforms.forward();
    spectrum.values.assign(transforms.spectrum(), transforms.spectrum() + transforms.spectrumCount());
    return spectrum;
}

std::optional<Point> phaseCorrelationShift(const GreySpectrum& reference, const GreySpectrum& target) {
    if (reference.isEmpty() || target.isEmpty() || reference.paddedWidth != target.paddedWidth ||
        reference.paddedHeight != target.paddedHeight || reference.values.size() != target.values.size())
        return std::nullopt;
    const int width = reference.paddedWidth, height = reference.paddedHeight;
    TransformPair& transforms = transformsFor(width, height);
    if (transforms.spectrumCount() != reference.values.size())
        return std::nullopt;
    // The normalised cross-power spectrum, written out on the real and imaginary parts so the loop
    // vectorises (std::complex's product checks for infinities, std::abs calls hypot; neither can occur here).
    float* cross = reinterpret_cast<float*>(transforms.spectrum());
    const float* of = reinterpret_cast<const float*>(target.values.data());
    const float* against = reinterpret_cast<const float*>(reference.values.data());
    for (std::size_t i = 0; i < 2 * reference.values.size(); i += 2) {
        const float real = of[i] * against[i] + of[i + 1] * against[i + 1];
        const float imaginary = of[i + 1] * against[i] - of[i] * against[i + 1];
        const float magnitude = std::sqrt(real * real + imaginary * imaginary);
        const float share = magnitude > 1e-6f ? 1 / magnitude : 0;
        cross[i] = real * share;
        cross[i + 1] = imaginary * share;
    }
    transforms.inverse();
    const float* correlation = transforms.real();

    std::size_t best = 0;
    for (std::size_t i = 1; i < transforms.realCount(); ++i)
        if (correlation[i] > correlation[best])
            best = i;
    const int peakX = static_cast<int>(best % static_cast<std::size_t>(width));
    const int peakY = static_cast<int>(best / static_cast<std::size_t>(width));
    auto at = [&](int x, int y) {
        x = (x + width) % width;
        y = (y + height) % height;
        return static_cast<double>(correlation[static_cast<std::size_t>(y) * width + x]);
    };
    double centre = at(peakX, peakY);
    double dx = peakX + parabolicOffset(at(peakX - 1, peakY), centre, at(peakX + 1, peakY));
    double dy = peakY + parabolicOffset(at(peakX, peakY - 1), centre, at(peakX, peakY + 1));
    if (dx >= width / 2.0)
        dx -= width;
    if (dy >= height / 2.0)
        dy -= height;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    return Point{dx, dy};
}

} // namespace norvale
