// Phase correlation on radix-2 FFTs: cross-power spectrum, inverse transform, peak with a parabolic
// sub-pixel fit.
#include "realtime/pipeline/PhaseCorrelation.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace norvale {
namespace {

using Complex = std::complex<float>;

int nextPowerOfTwo(int value) {
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}

// In-place iterative FFT of `count` values `stride` apart (count a power of two); inverse without the
// 1/n factor, which the peak search does not need.
void transform(Complex* data, int count, bool inverse) {
    for (int i = 1, j = 0; i < count; ++i) {
        int bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (int length = 2; length <= count; length <<= 1) {
        double angle = 2 * std::numbers::pi / length * (inverse ? 1 : -1);
        Complex step(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        for (int start = 0; start < count; start += length) {
            Complex twiddle(1, 0);
            for (int k = 0; k < length / 2; ++k) {
                Complex even = data[start + k];
                Complex odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

void transform2D(std::vector<Complex>& values, int width, int height, bool inverse) {
    for (int y = 0; y < height; ++y)
        transform(values.data() + static_cast<std::size_t>(y) * width, width, inverse);
    std::vector<Complex> column(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            column[y] = values[static_cast<std::size_t>(y) * width + x];
        transform(column.data(), height, inverse);
        for (int y = 0; y < height; ++y)
            values[static_cast<std::size_t>(y) * width + x] = column[y];
    }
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
    spectrum.paddedWidth = nextPowerOfTwo(grey.width);
    spectrum.paddedHeight = nextPowerOfTwo(grey.height);
    spectrum.values.assign(static_cast<std::size_t>(spectrum.paddedWidth) * spectrum.paddedHeight, Complex(0, 0));

    double sum = 0;
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            sum += grey.row(y)[x];
    const float mean = static_cast<float>(sum / (static_cast<double>(grey.width) * grey.height));
    // Removing the mean and tapering the edges keeps the image border from dominating the correlation.
    std::vector<float> columnWindow = hannWindow(grey.width), rowWindow = hannWindow(grey.height);
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = grey.row(y);
        Complex* target = spectrum.values.data() + static_cast<std::size_t>(y) * spectrum.paddedWidth;
        for (int x = 0; x < grey.width; ++x)
            target[x] = Complex((row[x] - mean) * rowWindow[y] * columnWindow[x], 0);
    }
    transform2D(spectrum.values, spectrum.paddedWidth, spectrum.paddedHeight, false);
    return spectrum;
}

std::optional<Point> phaseCorrelationShift(const GreySpectrum& reference, const GreySpectrum& target) {
    if (reference.isEmpty() || target.isEmpty() || reference.paddedWidth != target.paddedWidth ||
        reference.paddedHeight != target.paddedHeight)
        return std::nullopt;
    const int width = reference.paddedWidth, height = reference.paddedHeight;
    std::vector<Complex> cross(reference.values.size());
    for (std::size_t i = 0; i < cross.size(); ++i) {
        Complex product = target.values[i] * std::conj(reference.values[i]);
        float magnitude = std::abs(product);
        cross[i] = magnitude > 1e-6f ? product / magnitude : Complex(0, 0);
    }
    transform2D(cross, width, height, true);

    std::size_t best = 0;
    for (std::size_t i = 1; i < cross.size(); ++i)
        if (cross[i].real() > cross[best].real())
            best = i;
    const int peakX = static_cast<int>(best % static_cast<std::size_t>(width));
    const int peakY = static_cast<int>(best / static_cast<std::size_t>(width));
    auto at = [&](int x, int y) {
        x = (x + width) % width;
        y = (y + height) % height;
        return static_cast<double>(cross[static_cast<std::size_t>(y) * width + x].real());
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
