// Typesetting with QTextLayout, outline bounds from QRawFont, ink counted on a grey QImage.
#include "imagecore/TypesetLineInk.h"

#include "imagecore/FontFaces.h"
#include "imagecore/GlyphOutlineBounds.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace norvale {

namespace {

// Union of the glyph outlines of the laid-out line at their positions (baseline at the line's ascent).
QRectF lineGlyphBounds(const QList<QGlyphRun>& runs) {
    QRectF bounds;
    for (const QGlyphRun& run : runs) {
        // Glyph indexes are valid only in their own run's font, and font fallback can split one
        // line into runs with different fonts.
        const GlyphOutlineBounds outlines(run.rawFont());
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // Stops at the shorter list, so each index is paired with a position.
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            QRectF glyph = outlines.of(glyphs[i]);
            if (!glyph.isNull())
                bounds |= glyph.translated(positions[i]);
        }
    }
    return bounds;
}

// Rounds up and keeps the side between 2 and 16384: 120.2 gives 121 and 0.3 gives 2. Capping
// before the cast keeps the value within int.
int rasterSide(double length) {
    return static_cast<int>(std::max(std::ceil(std::min(length, 16384.0)), 2.0));
}

// The runs drawn white on black into a grey raster of `bounds`, rounded up to whole pixels.
QImage drawnLine(const QList<QGlyphRun>& runs, const QRectF& bounds) {
    QImage raster(rasterSide(bounds.width()), rasterSide(bounds.height()), QImage::Format_Grayscale8);
    if (raster.isNull())
        return raster;
    // A new QImage holds uninitialised memory, so the black background has to be written first.
    raster.fill(0);
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::white);
    // Shifting by the negated top left corner puts the bounds at the raster's origin: bounds
    // starting at (1.5, 4) are drawn at (-1.5, -4).
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(-bounds.topLeft(), run);
    return raster;
}

double inkedFraction(const QList<QGlyphRun>& runs, const QRectF& bounds) {
    QImage raster = drawnLine(runs, bounds);
    if (raster.isNull())
        return 0;
    long long inked = 0;
    // Goes row by row because QImage pads its scan lines; counting by width leaves the padding
    // out.
    for (int y = 0; y < raster.height(); ++y) {
        const uchar* row = raster.constScanLine(y);
        inked += std::count_if(row, row + raster.width(), [](uchar value) { return value > 128; });
    }
    // Divides by the raster's pixels, not the unrounded bounds: 500 bright pixels in 100 × 20 give
    // 0.25.
    return static_cast<double>(inked) / (static_cast<double>(raster.width()) * raster.height());
}

struct LaidOutLine {
    QList<QGlyphRun> runs;
    QRectF bounds;
};

LaidOutLine layOutLine(std::string_view fontName, const std::string& text, double pixelSize) {
    QFont font = fontNamed(fontName, pixelSize);
    QTextLayout layout(QString::fromStdString(text), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A column count as long as the text puts everything on this one line, with no wrapping at a
    // width.
    if (line.isValid())
        line.setNumColumns(static_cast<int>(layout.text().size()));
    layout.endLayout();
    LaidOutLine laidOut{layout.glyphRuns(), {}};
    // Bounds and runs share the layout's coordinates, which drawnLine relies on when it shifts the
    // runs.
    laidOut.bounds = lineGlyphBounds(laidOut.runs);
    return laidOut;
}

// Keeps empty lines and lines that are too wide from being rasterised; NaN sizes fail the
// comparisons too.
bool measurable(const QRectF& bounds, double maximumWidth) {
    return bounds.width() > 0 && bounds.height() > 0 && bounds.width() <= maximumWidth;
}

} // namespace

std::optional<TypesetLineInk> typesetLineInk(std::string_view fontName, const std::string& text, double pixelSize,
                                             double maximumWidth) {
    if (QGuiApplication::instance() == nullptr)
        return std::nullopt;
    LaidOutLine line = layOutLine(fontName, text, pixelSize);
    const QRectF& bounds = line.bounds;
    // The bounds are returned even when the line is not drawn, whereas typesetLineRaster returns
    // nothing in that case.
    TypesetLineInk measured{{bounds.x(), bounds.y(), bounds.width(), bounds.height()}, 0};
    if (measurable(bounds, maximumWidth))
        measured.inkedFraction = inkedFraction(line.runs, bounds);
    return measured;
}

std::optional<LineRaster> typesetLineRaster(std::string_view fontName, const std::string& text, double pixelSize,
                                            double maximumWidth) {
    if (QGuiApplication::instance() == nullptr)
        return std::nullopt;
    LaidOutLine line = layOutLine(fontName, text, pixelSize);
    if (!measurable(line.bounds, maximumWidth))
        return std::nullopt;
    QImage raster = drawnLine(line.runs, line.bounds);
    if (raster.isNull())
        return std::nullopt;
    LineRaster drawn{raster.width(), raster.height(), {}};
    drawn.grey.reserve(static_cast<std::size_t>(drawn.width) * drawn.height);
    // Copying width bytes per row drops the padding, so pixel (x, y) is at y * width + x in grey.
    for (int y = 0; y < raster.height(); ++y)
        drawn.grey.insert(drawn.grey.end(), raster.constScanLine(y), raster.constScanLine(y) + raster.width());
    return drawn;
}

} // namespace norvale
