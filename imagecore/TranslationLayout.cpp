// Line layout with a bisected common scale, and frame fitting for a single straight line.
#include "imagecore/TranslationLayout.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/FontStyleEstimator.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace norvale {

using FontStyleEstimator::Style;

namespace {

// Finds where and how large a translation is drawn over its paragraph. layoutTranslation gathers
// the shared values in one LayoutInput, which the passes read but do not change. Line layout at
// full scale is tried first; if it fails, a single untilted source line goes to frame fitting and
// other paragraphs to a bisection over a common scale. A pass gives up as soon as one of its rules
// is broken, so a returned layout holds the whole translation. Text offsets and lengths in the
// passes are UTF-16 units, matching the QString.
constexpr double smallestScale = 0.45;
// A floor applied after scaling: a style of size 12 at scale 0.45 would be 5.4 and is set at 8
// instead.
constexpr double smallestFontSize = 8;
// Seven halvings narrow the scale range 0.45 to 1.0 to about 0.004.
constexpr int bisectionSteps = 7;

bool inRange(char32_t scalar, char32_t low, char32_t high) {
    return scalar >= low && scalar <= high;
}

QString utf16Of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Style defaultStyle(const TextParagraph& paragraph, double baseFontSize) {
    Style style;
    style.fontName = "Helvetica";
    style.fontSize = baseFontSize;
    style.textColor = paragraph.foregroundColor;
    return style;
}

// What every pass of one layout shares.
struct LayoutInput {
    QString text;
    int length = 0; // UTF-16 units
    // This and styles are references to layoutTranslation's arguments, so a LayoutInput must not
    // outlive that call.
    const TextParagraph& paragraph;
    const std::vector<Style>& styles;
    Style fallbackStyle{};
    std::vector<Rect> sourceLines{}; // pixels
    // 0 is left, 0.5 centred and 1 right; frameAt compares with exactly 0.5 and 1 and treats other
    // values as left.
    double alignment = 0;            // fraction of the spare length placed before a line
    bool hasHan = false;
    bool kanaOrHan = false;
    std::vector<int> pieces{};    // one length per source line, or empty
    // Filled only when pieces is empty, so a layout follows either fixed pieces or anchors, not
    // both.
    std::map<int, int> anchors{}; // source line → UTF-16 offset its text must start at
    Rect box{};
    Rect available{};
    double baseFontSize = 0;
    double width = 0;
    double height = 0;
};

// The typesetter is given the whole translation, so callers address parts of it by offset and
// length instead of cutting the string.
Typesetter typesetterFor(const LayoutInput& input, const Style& style, double size) {
    RGBAColor color = style.textColor.withOpacity(true);
    return Typesetter(input.text, drawingFontName(style, input.kanaOrHan), size, color);
}

// The corners of a line's glyph bounds turned by `angle` around `origin`, each as a tiny rectangle.
Rect withTurnedCorners(Rect bounds, const Rect& glyphs, const Point& origin, double angle) {
    double cosine = std::cos(angle), sine = std::sin(angle);
    const Point corners[] = {{glyphs.minX(), glyphs.minY()},
                             {glyphs.maxX(), glyphs.minY()},
                             {glyphs.minX(), glyphs.maxY()},
                             {glyphs.maxX(), glyphs.maxY()}};
    for (const Point& corner : corners) {
        Point turned{origin.x + corner.x * cosine - corner.y * sine, origin.y + corner.x * sine + corner.y * cosine};
        bounds = bounds.united({turned.x, turned.y, 0.01, 0.01});
    }
    return bounds;
}

bool liesWithin(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// One line layout at `scale`: each source line takes the next part of the translation.
std::optional<PatchRenderer::Layout> layoutLines(const LayoutInput& input, bool balanced, double scale) {
    const int lineCount = static_cast<int>(input.sourceLines.size());
    // Pieces count only when there is exactly one for each source line; otherwise the line breaks
    // are chosen by width.
    const bool usePieces = static_cast<int>(input.pieces.size()) == lineCount && lineCount > 0;
    int cursor = 0;
    Rect textBounds;
    std::vector<PatchRenderer::PositionedLine> lines;
    for (int k = 0; k < lineCount; ++k) {
        const Rect& source = input.sourceLines[k];
        if (cursor >= input.length)
            break; // the remaining source lines stay empty
        // An anchored line must start exactly at its offset. Having arrived there with too much or
        // too little text placed fails this pass.
        auto anchor = input.anchors.find(k);
        if (anchor != input.anchors.end() && anchor->second != cursor)
            return std::nullopt;
        auto nextAnchor = input.anchors.upper_bound(k);
        int runEnd = nextAnchor == input.anchors.end() ? lineCount : nextAnchor->first;
        int limit = nextAnchor == input.anchors.end() ? input.length : nextAnchor->second;
        int remainder = limit - cursor;

        const Style& style = k < static_cast<int>(input.styles.size()) ? input.styles[k] : input.fallbackStyle;
        double size = std::max(style.fontSize * scale, smallestFontSize);
        Typesetter typesetter = typesetterFor(input, style, size);

        // Without geometry the line counts as level, starting at the left edge of its rectangle at
        // mid-height.
        double dx = source.width, dy = 0, sourceHeight = source.height;
        Point anchorPoint{source.minX(), source.midY()};
        if (k < static_cast<int>(input.paragraph.lineGeometry.size())) {
            const LineGeometry& geometry = input.paragraph.lineGeometry[k];
            dx = input.width * (geometry.end.x - geometry.start.x);
            // Unit coordinates have y up and pixels y down, hence start minus end: 0.50 to 0.52 in
            // an image 1000 high gives -20, a line rising on screen.
            dy = input.height * (geometry.start.y - geometry.end.y);
            anchorPoint = pixelPointFromUnit(geometry.start, input.width, input.height);
            sourceHeight = geometry.height * input.height;
        }
        double length = std::hypot(dx, dy);
        double angle = std::atan2(dy, dx);

        // Glyphs may not reach into the neighbouring lines.
        double gapLimit = std::numeric_limits<double>::max();
        for (int j : {k - 1, k + 1})
            if (j >= 0 && j < lineCount)
                gapLimit = std::min(gapLimit, std::fabs(input.sourceLines[j].midY() - source.midY()));
        // With neighbouring centres 40 pixels away, glyphs may be 37.6 high. A single source line
        // has no neighbour, so the limit stays huge and the source height decides below.
        gapLimit *= 0.94;

        double widthBudget = length;
        // The run's last line is left out because it must take all that remains and so gets its
        // full length.
        if (balanced && k < runEnd - 1) {
            // Spread the text of a run of source lines in proportion to their widths.
            double whole = typesetter.typographicWidth(cursor, limit - cursor);
            double runWidth = 0;
            for (int j = k; j < runEnd; ++j)
                runWidth += input.sourceLines[j].width;
            // Recomputed for each line from the text and lines still left, so an early short line
            // is made up later. For 300 pixels of text, a source 200 wide in a run of 500 gets
            // 120; at size 20 the budget is 130.
            double share = whole * source.width / std::max(runWidth, 1.0);
            widthBudget = std::min(length, std::max(size, share + 0.5 * size));
        }

        int count = usePieces ? input.pieces[k] : typesetter.suggestLineBreak(cursor, widthBudget);
        // Keeps the line from taking text that belongs to the next anchored line.
        count = std::min(count, remainder);
        // Keep a single character from ending up alone on the run's last line.
        if (balanced && input.hasHan && !usePieces && k == runEnd - 2 && remainder >= 4 && remainder - count == 1)
            count =
                std::min(typesetter.suggestClusterBreak(cursor, std::max(widthBudget - 0.7 * size, 1.0)), remainder);
        // Also reached when the run's text is used up before its last line.
        if (count <= 0)
            return std::nullopt;

        TypesetLine line = typesetter.line(cursor, count);
        // Trailing white space may hang over the end of the line, so it does not count as used
        // width.
        double used = line.width - line.trailingWhitespaceWidth;
        if (used > length + 0.5) {
            // Shortening a piece would shift the start of every later one, so the pass fails and a
            // smaller scale has to be tried.
            if (usePieces)
                return std::nullopt;
            // The break by words gave a line that is too wide, for instance one long word, so it
            // is cut between character clusters instead.
            count = std::min(typesetter.suggestClusterBreak(cursor, length), remainder);
            if (count <= 0)
                return std::nullopt;
            // The line has to be set again because count has changed, and the new one must pass
            // the same width test.
            line = typesetter.line(cursor, count);
            used = line.width - line.trailingWhitespaceWidth;
            if (used > length + 0.5)
                return std::nullopt;
        }

        const Rect glyphs = line.glyphBounds;
        if (glyphs.height > std::min(gapLimit, 1.2 * sourceHeight))
            return std::nullopt;
        // For a nearly level line, the middle of the measured ink, where known, replaces the
        // geometry's start height.
        if (std::fabs(dy) <= 2 && style.inkRect)
            anchorPoint.y = style.inkRect->midY();

        // Along the baseline by the line's share of the spare length, across it so that the middle of
        // the glyphs lies on the anchor.
        double slack = std::max(length - used, 0.0) * input.alignment;
        double cosine = std::cos(angle), sine = std::sin(angle);
        // On a level line this reduces to the anchor's y minus the glyphs' middle: an anchor at
        // 100 and a middle of -6 put the baseline at 106.
        Point origin{anchorPoint.x + slack * cosine + glyphs.midY() * sine,
                     anchorPoint.y + slack * sine - glyphs.midY() * cosine};
        textBounds = withTurnedCorners(textBounds, glyphs, origin, angle);
        lines.push_back({std::move(line), origin, angle});
        cursor += count;
    }
    // Source lines ran out before the text did; a partial translation is not accepted.
    if (cursor != input.length)
        return std::nullopt;
    // The slack of 0.01 matches the side of the corner rectangles, so glyphs that end exactly on
    // the image edge still pass.
    if (!liesWithin(textBounds, Rect{0, 0, input.width, input.height}.insetBy(-0.01, -0.01)))
        return std::nullopt;
    PatchRenderer::Layout layout;
    layout.bounds = textBounds.united(input.box);
    // A nominal size: single lines use their own style's size times the scale, with the floor
    // applied.
    layout.fontSize = scale * input.baseFontSize;
    layout.lines = std::move(lines);
    return layout;
}

// Balanced breaking narrows the lines and can leave text over, so plain filling gets a second
// chance at the same scale before that scale counts as failed.
std::optional<PatchRenderer::Layout> fitLines(const LayoutInput& input, double scale) {
    if (auto layout = layoutLines(input, true, scale))
        return layout;
    return layoutLines(input, false, scale);
}

// The translation wrapped into the available width at `size`, when it fits the available height.
std::optional<PatchRenderer::Layout> frameAt(const LayoutInput& input, const Style& style, double size) {
    Qt::Alignment alignment = input.alignment == 0.5 ? Qt::AlignHCenter
                              : input.alignment == 1 ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    // Rounded down so that the frame stays inside the available width.
    double frameWidth = std::floor(input.available.width);
    TypesetFrame frame = typesetterFor(input, style, size).frame(frameWidth, alignment);
    double frameHeight = std::ceil(frame.height) + 2;
    if (!(frameHeight <= input.available.height + 0.1))
        return std::nullopt;
    // Fitting by height is not enough: the frame must also show the translation to its last unit.
    if (frame.visibleLength(frameHeight) != input.length)
        return std::nullopt;
    // Centred on the paragraph box's middle, kept inside the available rectangle. A frame of one line
    // counts the line's full ascent and descent (the CJK faces' are tall), so it is taller than the
    // source line's box; it may rise above the box by half the difference, or its text would hang
    // below the source line. A frame of several lines grows only downwards, clear of what is above.
    const double rise = frame.lines.size() == 1 ? std::max(frameHeight - input.box.height, 0.0) / 2 : 0.0;
    const double highest = std::max(input.available.minY() - rise, 0.0);
    double top = std::min(input.available.maxY() - frameHeight, std::max(highest, input.box.midY() - frameHeight / 2));
    PatchRenderer::Layout layout;
    layout.framesetter = std::move(frame);
    layout.bounds = {input.available.minX(), top, frameWidth, frameHeight};
    layout.fontSize = size;
    return layout;
}

std::optional<PatchRenderer::Layout> fitFrame(const LayoutInput& input, const Style& style) {
    if (auto layout = frameAt(input, style, input.baseFontSize))
        return layout;
    // A base size of 20 starts at 9, while a base size of 10 starts at the floor of 8 and not at
    // 4.5.
    double low = std::max(smallestScale * input.baseFontSize, smallestFontSize);
    std::optional<PatchRenderer::Layout> best = frameAt(input, style, low);
    if (!best)
        return std::nullopt;
    double high = input.baseFontSize;
    // Here best is the layout at low, and high is a size that did not fit, so a failed step leaves
    // best untouched.
    for (int step = 0; step < bisectionSteps; ++step) {
        double middle = (low + high) / 2;
        if (auto layout = frameAt(input, style, middle)) {
            best = std::move(layout);
            low = middle;
        } else {
            high = middle;
        }
    }
    return best;
}

// Tilt is judged in pixels, with the same limit of 2 that layoutLines uses for a nearly level
// line. One tilted line is enough; a paragraph without geometry counts as straight.
bool isTilted(const TextParagraph& paragraph, double imageHeight) {
    for (const LineGeometry& geometry : paragraph.lineGeometry)
        if (std::fabs(geometry.end.y - geometry.start.y) * imageHeight > 2)
            return true;
    return false;
}

} // namespace

bool containsKanaOrHan(std::string_view text) {
    for (char32_t scalar : unicodeScalars(text))
        if (inRange(scalar, 0x3040, 0x30FF) || inRange(scalar, 0x3400, 0x9FFF))
            return true;
    return false;
}

bool containsHanScalar(std::string_view text) {
    for (char32_t scalar : unicodeScalars(text))
        if (inRange(scalar, 0x3400, 0x9FFF))
            return true;
    return false;
}

// Each pattern keeps the separators at the end of its piece, so the pieces join up without gaps.
// For "你好。再见！" and a count of 2, the line break pattern gives one piece and is passed over, and
// the sentence pattern gives lengths 3 and 3.
std::vector<int> linePieces(std::string_view translation, std::size_t count) {
    static const Regex patterns[] = {
        Regex("[^\\n]+(?:\\n+|$)"),
        Regex("[^。！？!?]+(?:[。！？!?]+\\s*|$)"),
        Regex("\\S+\\s*"),
    };
    const std::size_t total = utf16Length(translation);
    for (const Regex& pattern : patterns) {
        std::vector<int> pieces;
        std::size_t sum = 0;
        for (const Regex::Match& match : pattern.allMatches(translation)) {
            std::size_t length = utf16Length(translation.substr(match.begin, match.end - match.begin));
            if (length == 0)
                continue;
            pieces.push_back(static_cast<int>(length));
            sum += length;
        }
        // The sum rejects a pattern that skipped characters, such as leading line breaks, because
        // later offsets would then be wrong.
        if (pieces.size() == count && sum == total)
            return pieces;
    }
    return {};
}

std::string drawingFontName(const Style& style, bool kanaOrHan) {
    if (!kanaOrHan)
        return style.fontName;
    if (style.isSerif)
        return style.isBold ? "SongtiSC-Bold" : "SongtiSC-Regular";
    return style.isBold ? "PingFangSC-Semibold" : "PingFangSC-Regular";
}

std::optional<PatchRenderer::Layout> layoutTranslation(std::string_view translation, const TextParagraph& paragraph,
                                                       const std::vector<Style>& styles, const Rect& box,
                                                       const Rect& available, double baseFontSize, double imageWidth,
                                                       double imageHeight) {
    LayoutInput input{.text = utf16Of(translation), .paragraph = paragraph, .styles = styles};
    input.length = static_cast<int>(input.text.size());
    input.fallbackStyle = defaultStyle(paragraph, baseFontSize);
    for (const Rect& rect : paragraph.originalLineRects)
        input.sourceLines.push_back(pixelRectFromUnit(rect, imageWidth, imageHeight));
    // Guarantees at least one source line, which layoutLines needs in order to place anything.
    if (input.sourceLines.empty())
        input.sourceLines.push_back(pixelRectFromUnit(paragraph.boundingBox, imageWidth, imageHeight));
    const std::size_t lineCount = input.sourceLines.size();
    input.alignment = FontStyleEstimator::detectAlignment(input.sourceLines, baseFontSize >= 38, imageWidth);
    input.hasHan = containsHanScalar(translation);
    input.kanaOrHan = containsKanaOrHan(translation);
    // This must come before the anchors, which are looked up only when no pieces were found.
    if (input.hasHan && lineCount >= 2)
        input.pieces = linePieces(translation, lineCount);
    if (input.pieces.empty() && paragraph.originalLineTexts.size() == lineCount)
        for (const auto& [line, offset] : FontStyleEstimator::numberAnchors(translation, paragraph.originalLineTexts))
            input.anchors[static_cast<int>(line)] = static_cast<int>(offset);
    input.box = box;
    input.available = available;
    input.baseFontSize = baseFontSize;
    input.width = imageWidth;
    input.height = imageHeight;

    if (auto layout = fitLines(input, 1.0))
        return layout;
    // A frame is set level, so a tilted line must stay with line layout. The frame's result is
    // final, even when it is nothing.
    if (!isTilted(paragraph, imageHeight) && lineCount == 1)
        return fitFrame(input, styles.empty() ? input.fallbackStyle : styles.front());
    // Checked before the bisection: if even the smallest scale fails, there is no layout to fall
    // back on.
    std::optional<PatchRenderer::Layout> best = fitLines(input, smallestScale);
    if (!best)
        return std::nullopt;
    double low = smallestScale, high = 1.0;
    for (int step = 0; step < bisectionSteps; ++step) {
        double middle = (low + high) / 2;
        // Only a scale that has really been laid out becomes best, so the result is valid even if
        // fitting does not change evenly with scale. The first scale tried is 0.725.
        if (auto layout = fitLines(input, middle)) {
            best = std::move(layout);
            low = middle;
        } else {
            high = middle;
        }
    }
    return best;
}

} // namespace norvale
