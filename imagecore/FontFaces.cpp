// Stand-ins for the font names of the image core: metric-compatible Latin faces and Noto CJK.
#include "imagecore/FontFaces.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace norvale {

namespace {

// Nimbus Sans is drawn to Helvetica's metrics; the Liberation faces to Arial Narrow's and Times New
// Roman's. Noto CJK ships regular and bold only, so the semibold sans takes the bold.
constexpr std::array faces{
    FontFace{"Helvetica", "Nimbus Sans", QFont::Normal},
    FontFace{"Helvetica-Bold", "Nimbus Sans", QFont::Bold},
    FontFace{"ArialNarrow", "Liberation Sans Narrow", QFont::Normal},
    FontFace{"ArialNarrow-Bold", "Liberation Sans Narrow", QFont::Bold},
    FontFace{"TimesNewRomanPSMT", "Liberation Serif", QFont::Normal},
    FontFace{"TimesNewRomanPS-BoldMT", "Liberation Serif", QFont::Bold},
    FontFace{"PingFangSC-Regular", "Noto Sans CJK SC", QFont::Normal},
    FontFace{"PingFangSC-Semibold", "Noto Sans CJK SC", QFont::Bold},
    FontFace{"SongtiSC-Regular", "Noto Serif CJK SC", QFont::Normal},
    FontFace{"SongtiSC-Bold", "Noto Serif CJK SC", QFont::Bold},
};

} // namespace

std::span<const FontFace> fontFaces() {
    return faces;
}

const FontFace& fontFaceNamed(std::string_view fontName) {
    auto row =
        std::find_if(faces.begin(), faces.end(), [&](const FontFace& face) { return face.fontName == fontName; });
    return row != faces.end() ? *row : faces.front();
}

QFont fontNamed(std::string_view fontName, double pixelSize) {
    const FontFace& face = fontFaceNamed(fontName);
    QFont font(QString::fromLatin1(face.family));
    font.setWeight(face.weight);
    // Pixel sizes, not point sizes: points would be scaled by the screen's resolution.
    double size = pixelSize >= 1 ? std::min(std::round(pixelSize), 4096.0) : 1.0; // NaN gives 1
    font.setPixelSize(static_cast<int>(size));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QRawFont rawFontNamed(std::string_view fontName, double pixelSize) {
    QRawFont font = QRawFont::fromFont(fontNamed(fontName, pixelSize));
    if (pixelSize > 0 && pixelSize <= 4096)
        font.setPixelSize(pixelSize);
    return font;
}

} // namespace norvale
