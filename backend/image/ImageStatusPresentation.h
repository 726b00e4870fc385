// How a status text of the image commands and window is shown: a short label, a tone and a progress.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

enum class ImageStatusTone { working, done, waiting, notice, failure };

struct ImageStatusPresentation {
    std::string label;
    ImageStatusTone tone = ImageStatusTone::waiting;
    double progress = 0; // 0...1

    bool operator==(const ImageStatusPresentation&) const = default;
};

// The first number of the text divided by the second, clamped to 0...1, when the text holds a "/"
// and at least two numbers of which the second is above 0; otherwise nothing. Numbers are the runs of
// characters with a Unicode numeric value that read as decimal numbers. Pure.
std::optional<double> imageStatusProgressFraction(std::string_view text);

// The presentation of a status text, decided by the words it contains (failures first, then
// notices, waiting, done, translating and processing). Pure.
ImageStatusPresentation interpretImageStatus(std::string_view text);

} // namespace norvale
