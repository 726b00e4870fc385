// The overlay's shared colours.
#pragma once

#include <QColor>

namespace norvale {

// The orange of the pending-region marks: RGB (1.0, 0.478, 0.094), opaque.
inline QColor overlayAccentColor() {
    return QColor::fromRgbF(1.0f, 0.478f, 0.094f, 1.0f);
}

// The dark ink of the model selector: RGB (0.11, 0.12, 0.14), opaque.
inline QColor overlayInkColor() {
    return QColor::fromRgbF(0.11f, 0.12f, 0.14f, 1.0f);
}

// The disc behind the close button's cross: white at alpha 0.42.
inline QColor closeButtonFillColor() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.42f);
}

// `color` with its alpha replaced.
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace norvale
