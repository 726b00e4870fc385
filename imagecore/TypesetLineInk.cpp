// Typesetting with QTextLayout, outlines from QRawFont, ink counted on a grey QImage.
#include "imagecore/TypesetLineInk.h"

#include "imagecore/FontFaces.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace norvale {

namespace {

// Every glyph outline of the laid-out line, at its position (baseline at the line's ascent).
QPainterPath lineOutline(const QTextLayout& layout) {
    QPainterPath path;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            path.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    return path;
}

int rasterSide(double length) {
    return static_cast<int>(std::max(std::ceil(std::min(length, 16384.0)), 2.0));
}

double inkedFraction(const QPainterPath& outline, const QRectF& bounds) {
    QImage raster(rasterSide(bounds.width()), rasterSide(bounds.height()), QImage::Format_Grayscale8);
    if (raster.isNull())
        return 0;
    raster.fill(0);
    {
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(outline.translated(-bounds.topLeft()), Qt::white);
    }
    long long inked = 0;
    for (int y = 0; y < raster.height(); ++y) {
        const uchar* row = raster.constScanLine(y);
        inked += std::count_if(row, row + raster.width(), [](uchar value) { return value > 128; });
    }
    return static_cast<double>(inked) / (static_cast<double>(raster.width()) * raster.height());
}

} // namespace

std::optional<TypesetLineInk> typesetLineInk(std::string_view fontName, const std::string& text, double pixelSize,
                                             double maximumWidth) {
    if (QGuiApplication::instance() == nullptr)
        return std::nullopt;
    QFont font = fontNamed(fontName, pixelSize);
    QTextLayout layout(QString::fromStdString(text), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setNumColumns(static_cast<int>(layout.text().size()));
    layout.endLayout();

    QPainterPath outline = lineOutline(layout);
    QRectF bounds = outline.boundingRect();
    TypesetLineInk measured{{bounds.x(), bounds.y(), bounds.width(), bounds.height()}, 0};
    if (bounds.width() > 0 && bounds.height() > 0 && bounds.width() <= maximumWidth)
        measured.inkedFraction = inkedFraction(outline, bounds);
    return measured;
}

} // namespace norvale
