// Colours of the image core: a device-RGB colour and the two colours of one recognised line.
#pragma once

namespace norvale {

// Components in device RGB, nominally 0...1, stored as given (no clamping).
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    bool operator==(const RGBAColor&) const = default;

    // Rec. 709 weights on the stored components; alpha is ignored.
    double luminance() const { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

    // The same colour with alpha 1 when `opaque`, else with its own alpha.
    RGBAColor withOpacity(bool opaque) const { return {red, green, blue, opaque ? 1.0 : alpha}; }

    static constexpr RGBAColor white() { return {1, 1, 1, 0.96}; }
    // A slightly blue near-black, the default text colour.
    static constexpr RGBAColor black() { return {0.04, 0.04, 0.045, 0.96}; }
};

// The colours of one recognised line.
struct LineStyle {
    RGBAColor background; // around and between the glyphs
    RGBAColor foreground; // the glyphs
};

} // namespace norvale
