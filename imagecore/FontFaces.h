// The one table of font names the image core draws and measures with, and the installed face that
// stands in for each.
#pragma once

#include <QFont>
#include <QRawFont>

#include <span>
#include <string_view>

namespace norvale {

// A font name as styles and layouts carry it, and the installed face drawn for it.
struct FontFace {
    std::string_view fontName; // the name kept in styles (a PostScript name)
    const char* family;        // the installed family that stands in for it
    QFont::Weight weight;
};

// Every font name the image core uses: the six faces a line's style is chosen from, then the four faces
// for Chinese and Japanese translations.
std::span<const FontFace> fontFaces();

// The row of `fontName`; a name the table does not hold gets the "Helvetica" row, as the face of last
// resort.
const FontFace& fontFaceNamed(std::string_view fontName);

// The face of `fontName` at `pixelSize` pixels (one point is one image pixel), unhinted so that outlines
// and advances keep their designed shapes. A QFont holds whole pixel sizes only: the size is rounded
// (and kept within 1...4096); use rawFontNamed, or scale a layout made at a whole size, for fractional
// sizes. Characters the face lacks are drawn from other installed faces. Needs the process's
// QGuiApplication (ensureGuiApplication).
QFont fontNamed(std::string_view fontName, double pixelSize);

// The face of `fontName` at exactly `pixelSize` pixels (fractional sizes kept), for glyph outlines
// and advances. Needs the process's QGuiApplication.
QRawFont rawFontNamed(std::string_view fontName, double pixelSize);

} // namespace norvale
