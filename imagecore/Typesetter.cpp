// Typesetting with QTextLayout at one reference size, scaled to the wanted fractional size.
#include "imagecore/Typesetter.h"

#include "imagecore/FontFaces.h"
#include "imagecore/GlyphOutlineBounds.h"

#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace norvale {
namespace {

// Qt's font engines round pixel sizes to whole pixels. Text is therefore laid out unhinted at one
// large size, where advances scale linearly, and every measure is scaled down to the wanted size;
// the glyph runs are redrawn with a raw font at the exact size.
constexpr int referencePixelSize = 256;

bool isHardLineBreak(QChar character) {
    char16_t unit = character.unicode();
    return unit == 0x0A || unit == 0x0B || unit == 0x0C || unit == 0x0D || unit == 0x85 || unit == 0x2028 ||
           unit == 0x2029;
}

// The text with every hard line break as a space, so that one line never breaks inside.
QString withBreaksAsSpaces(QString text) {
    for (QChar& character : text)
        if (isHardLineBreak(character))
            character = QLatin1Char(' ');
    return text;
}

// The text with every hard line break as the line separator QTextLayout breaks at; CR LF counts once.
QString withBreaksAsSeparators(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isHardLineBreak(text[i]))
            continue;
        bool crBeforeLF = text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
        text[i] = crBeforeLF ? QChar(QLatin1Char(' ')) : QChar(QChar::LineSeparator);
    }
    return text;
}

QTextOption wrapping(QTextOption::WrapMode mode, Qt::Alignment alignment = Qt::AlignLeft) {
    QTextOption option(alignment);
    option.setWrapMode(mode);
    option.setUseDesignMetrics(true);
    return option;
}

// Converts a laid-out Qt line into a TypesetLine at `scale`, relative to the baseline start at
// (x, baseline) of the layout's coordinates.
TypesetLine convertLine(const QTextLine& qtLine, int start, int length, double scale, double pixelSize,
                        const RGBAColor& color, double baseline) {
    TypesetLine line;
    line.start = start;
    line.length = length;
    line.color = color;
    line.pixelSize = pixelSize;
    line.referenceScale = scale;
    const QPointF shift(0, baseline);
    for (QGlyphRun run : qtLine.glyphRuns()) {
        const GlyphOutlineBounds outlines(run.rawFont());
        const QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            QRectF outline = outlines.of(glyphs[i]);
            if (outline.isEmpty())
                continue;
            outline.translate(positions[i] - shift);
            line.glyphBounds = line.glyphBounds.united(
                {outline.x() * scale, outline.y() * scale, outline.width() * scale, outline.height() * scale});
        }
        for (QPointF& position : positions)
            position -= shift;
        run.setPositions(positions);
        line.referenceGlyphRuns.append(std::move(run));
    }
    return line;
}

// `font` at `pixelSize`. Lines of one layout share their sizes, so each thread keeps the faces it
// has sized recently rather than building a font engine per line.
QRawFont sizedRawFont(const QRawFont& font, double pixelSize) {
    thread_local std::map<std::tuple<QString, QString, double>, QRawFont> sized;
    auto key = std::make_tuple(font.familyName(), font.styleName(), pixelSize);
    auto found = sized.find(key);
    if (found != sized.end())
        return found->second;
    if (sized.size() >= 64)
        sized.clear();
    QRawFont resized = font;
    resized.setPixelSize(pixelSize);
    return sized.emplace(std::move(key), resized).first->second;
}

} // namespace

QList<QGlyphRun> TypesetLine::drawableGlyphRuns() const {
    QList<QGlyphRun> runs;
    for (QGlyphRun run : referenceGlyphRuns) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position *= referenceScale;
        run.setRawFont(sizedRawFont(run.rawFont(), pixelSize));
        run.setPositions(positions);
        runs.append(std::move(run));
    }
    return runs;
}

int TypesetFrame::visibleLength(double frameHeight) const {
    int length = 0;
    for (const Line& line : lines)
        if (line.bottom <= frameHeight)
            length += line.line.length;
    return length;
}

Typesetter::Typesetter(QString text, std::string_view fontName, double pixelSize, RGBAColor color)
    : text_(std::move(text)), face_(fontNamed(fontName, referencePixelSize)), pixelSize_(pixelSize), color_(color) {}

int Typesetter::suggestLineBreak(int start, double width) const {
    return suggestBreak(start, width, false);
}

int Typesetter::suggestClusterBreak(int start, double width) const {
    return suggestBreak(start, width, true);
}

int Typesetter::suggestBreak(int start, double width, bool anywhere) const {
    if (start < 0 || start >= text_.size())
        return 0;
    qsizetype end = start;
    while (end < text_.size() && !isHardLineBreak(text_[end]))
        ++end;
    if (end < text_.size())
        ++end; // the break itself ends the line
    QTextLayout layout(withBreaksAsSpaces(text_.mid(start, end - start)), face_);
    layout.setTextOption(wrapping(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double scale = pixelSize_ / referencePixelSize;
    line.setLineWidth(std::isfinite(width) && width > 0 ? width / scale : 0);
    layout.endLayout();
    return std::clamp(line.textLength(), 0, static_cast<int>(end - start));
}

double Typesetter::typographicWidth(int start, int length) const {
    if (length <= 0)
        return 0;
    QTextLayout layout(withBreaksAsSpaces(text_.mid(start, length)), face_);
    layout.setTextOption(wrapping(QTextOption::NoWrap));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth() * pixelSize_ / referencePixelSize;
}

TypesetLine Typesetter::line(int start, int length) const {
    QString piece = withBreaksAsSpaces(text_.mid(start, length));
    QTextLayout layout(piece, face_);
    layout.setTextOption(wrapping(QTextOption::NoWrap));
    layout.beginLayout();
    QTextLine qtLine = layout.createLine();
    layout.endLayout();
    double scale = pixelSize_ / referencePixelSize;
    TypesetLine line = convertLine(qtLine, start, static_cast<int>(piece.size()), scale, pixelSize_, color_,
                                   qtLine.y() + qtLine.ascent());
    int visible = static_cast<int>(piece.size());
    while (visible > 0 && piece[visible - 1].isSpace())
        --visible;
    // With no wrapping the natural width runs to the end of the trailing white space.
    double natural = qtLine.naturalTextWidth();
    line.width = natural * scale;
    line.trailingWhitespaceWidth = std::max(natural - qtLine.cursorToX(visible), 0.0) * scale;
    return line;
}

TypesetFrame Typesetter::frame(double width, Qt::Alignment alignment) const {
    QTextLayout layout(withBreaksAsSeparators(text_), face_);
    layout.setTextOption(wrapping(QTextOption::WrapAtWordBoundaryOrAnywhere, alignment));
    double scale = pixelSize_ / referencePixelSize;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::isfinite(width) && width > 0 ? width / scale : 0);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();

    TypesetFrame frame;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine qtLine = layout.lineAt(i);
        double baseline = qtLine.y() + qtLine.ascent();
        TypesetFrame::Line line;
        line.line = convertLine(qtLine, qtLine.textStart(), qtLine.textLength(), scale, pixelSize_, color_, baseline);
        line.origin = {0, baseline * scale};
        line.bottom = (qtLine.y() + qtLine.height()) * scale;
        frame.lines.push_back(std::move(line));
    }
    frame.height = y * scale;
    return frame;
}

} // namespace norvale
