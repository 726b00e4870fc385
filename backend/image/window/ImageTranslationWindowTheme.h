// The image window's palette for a dark or light appearance, and the colours of the status tones.
#pragma once

#include "backend/image/ImageStatusPresentation.h"
#include "imagecore/RGBAColor.h"

namespace norvale {

struct ImageTranslationWindowTheme {
    RGBAColor windowBackground;  // canvas background
    RGBAColor toolbarBackground; // toolbar band
    RGBAColor titleText;         // empty-state title, drawer title and text
    RGBAColor secondaryText;     // empty-state subtitle, drawer headers
    RGBAColor panelFill;         // drawer panel, empty-state box
    RGBAColor panelStroke;       // drawer border, empty-state dashes
    RGBAColor buttonFill;        // pills and buttons
    RGBAColor buttonStroke;
    RGBAColor buttonText;
    RGBAColor buttonIcon; // symbols and chevrons
    RGBAColor statusFill; // status pill
    RGBAColor statusStroke;
    RGBAColor statusText;

    bool operator==(const ImageTranslationWindowTheme&) const = default;

    // The dark palette when the appearance is dark, else the light one.
    static ImageTranslationWindowTheme resolve(bool darkAppearance);
};

// The colour of a status tone's indicator and progress bar.
RGBAColor imageStatusToneColor(ImageStatusTone tone);

} // namespace norvale
