// How the image window lays a translated paragraph out over the picture: a badge in the paragraph's
// background colour at the paragraph's place, with the translation wrapped and shrunk to fit it.
// Plain geometry; text is measured through a small interface so the rules run without a display.
#pragma once

#include "backend/image/ImageTranslationBlock.h"
#include "common/Geometry.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale {

// The constants of one paragraph kind (a plain paragraph or a compact label).
struct BlockKindMetrics {
    double fontSizeFactor;   // of the source line height
    double largestStartSize; // the starting font size is clamped to these two
    double smallestStartSize;
    double smallestSearchSize; // the font never shrinks below this
    int lineLimit;             // lines while wrapping; 0 = no limit
    bool mediumWeight;         // else regular
    double lineSpacing;        // of the paragraph style
    double extraLineHeight;
    double lineHeightWithoutFont;
    double horizontalPadding;
    double verticalPadding;
    double widthAllowance;
    double heightAllowance; // the height limit is max(h + allowance, h × factor)
    double heightFactor;
    double cornerDivisor; // the badge corner is min(max(badge height / divisor, 2), largest)
    double largestCorner;

    static const BlockKindMetrics& of(ParagraphKind kind);
    // The tallest the text may be for a source rectangle of height `sourceHeight`.
    double heightLimit(double sourceHeight) const;
    double cornerRadius(double badgeHeight) const;
};

// A font of the window's system family.
struct BlockTextFont {
    double size = 0;
    bool medium = false;

    bool operator==(const BlockTextFont&) const = default;
};

// Measures text in points with a font. Implemented over Qt's font metrics by the window.
class BlockTextMeasurer {
public:
    virtual ~BlockTextMeasurer() = default;
    // The advance width of the text on one line.
    virtual double width(std::string_view text, const BlockTextFont& font) const = 0;
    // Ascent + descent + leading of the font.
    virtual double fontLineHeight(const BlockTextFont& font) const = 0;
};

struct BlockTextLayout {
    std::vector<std::string> lines; // in drawing order
    BlockTextFont font;             // of the last size tried
    double lineHeight = 0;
    double textWidth = 0; // the widest line, each rounded up to a whole point
    double textHeight = 0;
    double horizontalPadding = 0;
};

// The text that fits on the first line of `text` and the rest: the longest fitting prefix (by
// user-perceived characters), cut after its last space or punctuation mark when the whole text does
// not fit, at least one character. Both parts trimmed of spaces and tabs. `text` must not be empty.
std::pair<std::string, std::string> wrapFirstLine(std::string_view text, const BlockTextFont& font, double width,
                                                  const BlockTextMeasurer& measurer);

// The line shortened until it fits with "..." after it; "..." when nothing of it fits.
std::string truncateWithEllipsis(std::string_view line, const BlockTextFont& font, double width,
                                 const BlockTextMeasurer& measurer);

// The text's lines: each "\n"-separated piece wrapped to `width` (empty pieces give no line). With a
// line limit above 0, text beyond it is cut off and the last line ends in "...".
std::vector<std::string> wrapBlockText(std::string_view text, const BlockTextFont& font, int lineLimit, double width,
                                       const BlockTextMeasurer& measurer);

// ceil(the font's line height + the kind's extra line height).
double blockLineHeight(const BlockTextFont& font, ParagraphKind kind, const BlockTextMeasurer& measurer);

// The widest the text may be: the source width plus the kind's allowance (at least 42), but no wider
// than the room to the picture's right edge (at least 80).
double blockTextMaxWidth(const ParagraphKind kind, const Rect& sourceRect, const Rect& imageRect);

// The font size from the source line height, shrunk in half-point steps until the wrapped lines fit
// the kind's height limit or the smallest size is reached; then cut to the lines that fit.
BlockTextLayout layoutBlockText(const ImageTranslationBlock& block, const Rect& sourceRect, double maxWidth,
                                const BlockTextMeasurer& measurer);

// Where and how one block is drawn over a picture drawn in `imageRect` (y down).
struct TranslatedBlockPlacement {
    Rect sourceRect; // the paragraph on the picture, rounded outwards
    Rect badgeRect;  // rounded outwards
    double cornerRadius = 0;
    BlockTextLayout layout;
    // Line i is drawn in (textLeft, firstLineTop + i × lineHeight, textWidth, lineHeight).
    double textLeft = 0;
    double textWidth = 0;
    double firstLineTop = 0;
};

TranslatedBlockPlacement placeTranslatedBlock(const ImageTranslationBlock& block, const Rect& imageRect,
                                              const BlockTextMeasurer& measurer);

// A rectangle grown to whole coordinates on every side (empty or non-finite rectangles unchanged).
Rect integralRect(const Rect& rect);

} // namespace norvale
