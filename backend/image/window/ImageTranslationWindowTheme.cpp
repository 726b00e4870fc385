// The image window's two palettes.
#include "backend/image/window/ImageTranslationWindowTheme.h"

namespace norvale {
namespace {

// Turns the dark-or-light flag into one of two complete palettes, and a status tone into a single
// colour that is the same in both. Two helpers build the colours from channels between 0 and 1.
constexpr RGBAColor white(double level, double alpha = 1) {
    return {level, level, level, alpha};
}

constexpr RGBAColor rgb(double red, double green, double blue) {
    return {red, green, blue, 1};
}

} // namespace

ImageTranslationWindowTheme ImageTranslationWindowTheme::resolve(bool darkAppearance) {
    // Both lists fill the struct by position, so their order must match the field declarations:
    // the fourth entry, white(1, 0.56) here, becomes `secondaryText`.
    if (darkAppearance)
        return {white(0.08),    white(0.11),    white(0.92),    white(1, 0.56), white(1, 0.06),
                white(1, 0.14), white(1, 0.12), white(1, 0.18), white(1, 0.90), white(1, 0.86),
                white(1, 0.12), white(1, 0.16), white(1, 0.88)};
    return {rgb(0.95, 0.945, 0.93), rgb(0.965, 0.958, 0.945), white(0.12),      white(0.35),       white(1, 0.76),
            white(0, 0.12),         white(1, 0.78),           white(0, 0.11),   white(0.18, 0.92), white(0.22, 0.86),
            white(1, 0.82),         white(0, 0.09),           white(0.18, 0.88)};
}

RGBAColor imageStatusToneColor(ImageStatusTone tone) {
    switch (tone) {
    case ImageStatusTone::working:
    // A notice shares the orange of working; waiting leaves the switch for the grey below.
    case ImageStatusTone::notice:
        return rgb(1.0, 0.478, 0.094);
    case ImageStatusTone::done:
        return rgb(0.24, 0.58, 0.38);
    case ImageStatusTone::failure:
        return rgb(0.82, 0.24, 0.22);
    case ImageStatusTone::waiting:
        break;
    }
    return white(0.36);
}

} // namespace norvale
