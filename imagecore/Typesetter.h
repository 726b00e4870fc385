// Typesetting of translations at fractional pixel sizes: line breaks, measured lines and wrapped
// frames, with glyph runs ready to draw. The Qt text engine stays behind this edge.
#pragma once

#include "common/Geometry.h"
#include "imagecore/RGBAColor.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// One typeset line: a consecutive range of the text.
struct TypesetLine {
    int start = 0;                      // UTF-16 offset in the text
    int length = 0;                     // UTF-16 units
    double width = 0;                   // typographic width, trailing white space included
    double trailingWhitespaceWidth = 0; // width of the trailing white space
    Rect glyphBounds;                   // union of the glyph outlines, relative to the baseline start, y down
    RGBAColor color;                    // opaque
    double pixelSize = 0;               // the size the line is drawn at

    // The glyphs at `pixelSize`, positioned relative to the baseline start, ready to draw. Sizing a face
    // costs a font engine, so lines keep their glyphs at the layout's reference size until drawn.
    QList<QGlyphRun> drawableGlyphRuns() const;

    QList<QGlyphRun> referenceGlyphRuns; // at the reference size, positions in reference units
    double referenceScale = 1;           // pixelSize over the reference size
};

// A text wrapped into a width: its lines, each placed by its baseline start relative to the frame's
// top-left corner (glyph positions already carry the alignment).
struct TypesetFrame {
    struct Line {
        TypesetLine line;
        Point origin;
        double bottom = 0; // the line's lower edge, from the frame's top
    };
    std::vector<Line> lines;
    double height = 0; // the height the whole text needs

    // UTF-16 units shown by the lines that fit whole within `frameHeight`.
    int visibleLength(double frameHeight) const;
};

// A text in the face of a font name (FontFaces) at one size (pixels), drawn in one colour. Makes its own Qt text
// objects per call; needs the process's QGuiApplication.
class Typesetter {
public:
    Typesetter(QString text, std::string_view fontName, double pixelSize, RGBAColor color);

    // How many UTF-16 units from `start` fit in `width`, broken where a line may break (inside a word
    // only when no whole word fits) and never past a hard line break; at least one character.
    int suggestLineBreak(int start, double width) const;
    // The same, broken anywhere between characters.
    int suggestClusterBreak(int start, double width) const;
    // The typographic width of the range, trailing white space included.
    double typographicWidth(int start, int length) const;
    // The range set as one line.
    TypesetLine line(int start, int length) const;
    // The whole text wrapped at word boundaries (anywhere when a word does not fit) within `width`,
    // aligned by `alignment` (Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight).
    TypesetFrame frame(double width, Qt::Alignment alignment) const;

private:
    QString text_;
    QFont face_;
    double pixelSize_ = 0;
    RGBAColor color_;

    int suggestBreak(int start, double width, bool anywhere) const;
};

} // namespace norvale
