// Laying a translated paragraph out in its badge over the picture.
#include "backend/image/window/BlockTextLayout.h"

#include "common/text/TextUtilities.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

// Fits a translation over its source paragraph and returns the badge and text geometry. Placement
// maps the normalised rectangle into the image, asks for a layout within a maximum width, then
// sizes and shifts the badge to the result. The layout wraps the text at shrinking font sizes
// until it meets the height limit, and cuts lines if even the last size is too tall. Widths and
// line heights come from the given measurer, which has to match the drawing for the result to fit.
// The two constants hold the per-kind values, in the member order of their type.
constexpr BlockKindMetrics paragraphMetrics{0.68, 16, 10.5, 9.5, 0, false, 2, 2, 20, 5, 8, 12, 12, 1.38, 6, 5};
constexpr BlockKindMetrics compactMetrics{0.78, 13.5, 9.5, 8.5, 2, true, 0, 0, 16, 4, 4, 8, 7, 1.22, 3, 6};

// The text cut into user-perceived characters.
std::vector<std::string_view> characters(std::string_view text) {
    // The pieces are views into `text`, which must outlive them. Each piece lies between two
    // neighbouring boundaries, hence the loop from 1.
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    std::vector<std::string_view> pieces;
    for (std::size_t index = 1; index < boundaries.size(); ++index)
        pieces.push_back(text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]));
    return pieces;
}

bool isBreakCharacter(std::string_view character) {
    std::vector<char32_t> scalars = unicodeScalars(character);
    if (scalars.empty())
        return false;
    // The first scalar decides for the whole character; combining marks after it do not matter.
    UChar32 scalar = static_cast<UChar32>(scalars.front());
    return u_isUWhiteSpace(scalar) || u_ispunct(scalar);
}

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t index = from; index < to; ++index)
        text.append(pieces[index]);
    return text;
}

} // namespace

const BlockKindMetrics& BlockKindMetrics::of(ParagraphKind kind) {
    return kind == ParagraphKind::compact ? compactMetrics : paragraphMetrics;
}

double BlockKindMetrics::heightLimit(double sourceHeight) const {
    // The fixed allowance rules for low sources, the factor for tall ones. With allowance 10 and
    // factor 1.5, a height of 12 gives 22 and a height of 40 gives 60.
    return std::max(sourceHeight + heightAllowance, sourceHeight * heightFactor);
}

double BlockKindMetrics::cornerRadius(double badgeHeight) const {
    return std::min(std::max(badgeHeight / cornerDivisor, 2.0), largestCorner);
}

Rect integralRect(const Rect& rect) {
    Rect r = rect.standardized();
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return rect;
    // Rounds the edges outward rather than the size, so the result covers the input: x 10.6 with
    // width 5.1 ends at 15.7 and becomes x 10, width 6.
    double left = std::floor(r.x);
    double top = std::floor(r.y);
    return {left, top, std::ceil(r.x + r.width) - left, std::ceil(r.y + r.height) - top};
}

std::pair<std::string, std::string> wrapFirstLine(std::string_view text, const BlockTextFont& font, double width,
                                                  const BlockTextMeasurer& measurer) {
    std::vector<std::string_view> pieces = characters(text);
    const std::size_t count = pieces.size();
    std::size_t usable = 0;
    std::size_t lastBreak = 0; // 0 = none
    std::string prefix;
    for (std::size_t length = 1; length <= count; ++length) {
        // Measures the whole prefix each time instead of adding up character widths, so kerning
        // and shaping count as the measurer sees them.
        prefix.append(pieces[length - 1]);
        if (measurer.width(prefix, font) > width)
            break;
        usable = length;
        if (isBreakCharacter(pieces[length - 1]))
            lastBreak = length;
    }
    // Takes everything if it fits, else cuts after the last break, else in mid-word. If 8
    // characters of "hello world" fit, the break is at 6 and the result is "hello" and "world". At
    // least one character is taken even when none fits, so the caller's loop moves forward.
    std::size_t cut = usable == count ? count : (lastBreak > 0 ? lastBreak : std::max<std::size_t>(usable, 1));
    std::string line = trimSpacesAndTabs(joined(pieces, 0, cut));
    std::string rest = trimSpacesAndTabs(joined(pieces, cut, count));
    // Happens when the cut held nothing but spaces or tabs, as when " abcdef" fits 4 characters
    // and its one break is the leading space. Cutting by width then gives " abc" and "def".
    if (line.empty()) {
        std::size_t forced = std::min(std::max<std::size_t>(usable, 1), count);
        line = joined(pieces, 0, forced);
        rest = trimSpacesAndTabs(joined(pieces, forced, count));
    }
    return {std::move(line), std::move(rest)};
}

std::string truncateWithEllipsis(std::string_view line, const BlockTextFont& font, double width,
                                 const BlockTextMeasurer& measurer) {
    std::vector<std::string_view> pieces = characters(line);
    while (!pieces.empty()) {
        // Adds the dots even to a line that fits, since they mark text dropped after it. If no
        // character fits beside them, the bare dots are returned whatever their width.
        std::string candidate = joined(pieces, 0, pieces.size()) + "...";
        if (measurer.width(candidate, font) <= width)
            return candidate;
        pieces.pop_back();
    }
    return "...";
}

std::vector<std::string> wrapBlockText(std::string_view text, const BlockTextFont& font, int lineLimit, double width,
                                       const BlockTextMeasurer& measurer) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string remaining(text.substr(start, end - start));
        while (!remaining.empty()) {
            // Checked while text remains, so a text that exactly fills the limit gets no dots.
            // With limit 2, "a\nb\nc" gives "a" and "b..." if that fits. A limit of 0 means no
            // limit; empty lines in the source add no line.
            if (lineLimit > 0 && lines.size() >= static_cast<std::size_t>(lineLimit)) {
                lines.back() = truncateWithEllipsis(lines.back(), font, width, measurer);
                return lines;
            }
            auto [line, rest] = wrapFirstLine(remaining, font, width, measurer);
            lines.push_back(std::move(line));
            remaining = std::move(rest);
        }
        start = end + 1;
    }
    return lines;
}

double blockLineHeight(const BlockTextFont& font, ParagraphKind kind, const BlockTextMeasurer& measurer) {
    double height = measurer.fontLineHeight(font);
    // Written as a negation so that a NaN height also takes the fallback.
    if (!(height > 0))
        return BlockKindMetrics::of(kind).lineHeightWithoutFont;
    return std::ceil(height + BlockKindMetrics::of(kind).extraLineHeight);
}

double blockTextMaxWidth(const ParagraphKind kind, const Rect& sourceRect, const Rect& imageRect) {
    const BlockKindMetrics& metrics = BlockKindMetrics::of(kind);
    // The first bound follows the source width, the second the room up to 8 units before the
    // image's right edge; their minimums of 42 and 80 keep narrow or far-right sources from
    // getting almost no width.
    return std::min(std::max(sourceRect.width + metrics.widthAllowance, 42.0),
                    std::max(imageRect.maxX() - sourceRect.x - 8, 80.0));
}

BlockTextLayout layoutBlockText(const ImageTranslationBlock& block, const Rect& sourceRect, double maxWidth,
                                const BlockTextMeasurer& measurer) {
    const BlockKindMetrics& metrics = BlockKindMetrics::of(block.kind);
    // The lower bound of 1 avoids a division by zero when the block has no line count.
    const double sourceLineHeight = sourceRect.height / static_cast<double>(std::max<std::int64_t>(block.lineCount, 1));
    const double heightLimit = metrics.heightLimit(sourceRect.height);
    BlockTextFont font{std::max(std::min(sourceLineHeight * metrics.fontSizeFactor, metrics.largestStartSize),
                                metrics.smallestStartSize),
                       metrics.mediumWeight};
    double lineHeight = 0;
    std::vector<std::string> lines;
    for (;;) {
        lineHeight = blockLineHeight(font, block.kind, measurer);
        lines = wrapBlockText(block.translatedText, font, metrics.lineLimit, maxWidth, measurer);
        // Wrapping is redone for each size because smaller text takes fewer lines. The loop stops
        // before a step would pass the smallest size: with a minimum of 9, a start of 10.2 goes to
        // 9.7 and 9.2 and ends there.
        if (static_cast<double>(lines.size()) * lineHeight <= heightLimit ||
            font.size - 0.5 < metrics.smallestSearchSize)
            break;
        font.size -= 0.5;
    }
    if (static_cast<double>(lines.size()) * lineHeight > heightLimit) {
        // Keeps the whole lines that fit, at least one: a limit of 50 with line height 14 gives 3.
        // Wrapping again with that count puts the dots on the last kept line.
        double fitting = std::floor(heightLimit / std::max(lineHeight, 1.0));
        std::size_t keep = fitting >= static_cast<double>(lines.size())
                               ? lines.size()
                               : static_cast<std::size_t>(std::max(fitting, 1.0));
        lines = wrapBlockText(block.translatedText, font, static_cast<int>(keep), maxWidth, measurer);
    }
    BlockTextLayout layout;
    for (const std::string& line : lines)
        layout.textWidth = std::max(layout.textWidth, std::ceil(measurer.width(line, font)));
    // The count must be read before the lines are moved into the layout.
    layout.textHeight = static_cast<double>(lines.size()) * lineHeight;
    layout.lines = std::move(lines);
    layout.font = font;
    layout.lineHeight = lineHeight;
    layout.horizontalPadding = metrics.horizontalPadding;
    return layout;
}

TranslatedBlockPlacement placeTranslatedBlock(const ImageTranslationBlock& block, const Rect& imageRect,
                                              const BlockTextMeasurer& measurer) {
    const BlockKindMetrics& metrics = BlockKindMetrics::of(block.kind);
    const Rect r = block.normalizedRect.standardized();
    TranslatedBlockPlacement placement;
    // The normalised rectangle counts y from the bottom, the image rectangle from the top. With y
    // 0.7 and height 0.2, the upper edge at 0.9 lands a tenth of the image height below its top.
    placement.sourceRect =
        integralRect({imageRect.x + imageRect.width * r.minX(), imageRect.y + imageRect.height * (1 - r.maxY()),
                      imageRect.width * r.width, imageRect.height * r.height});
    const Rect& source = placement.sourceRect;
    placement.layout = layoutBlockText(block, source, blockTextMaxWidth(block.kind, source, imageRect), measurer);
    const BlockTextLayout& layout = placement.layout;
    const double hp = metrics.horizontalPadding;
    const double vp = metrics.verticalPadding;

    double width = std::min(std::max(source.width, layout.textWidth) + 2 * hp, imageRect.maxX() - source.x - 4);
    // The vertical padding is the total for both sides, whereas the horizontal padding above is
    // per side and counted twice.
    double height = std::min(vp + metrics.heightLimit(source.height), std::max(source.height, layout.textHeight) + vp);
    double x = std::max(source.x - hp, imageRect.x + 1);
    double y = std::max(source.midY() - height / 2, imageRect.y + 1);
    // The right and bottom limits come after the left and top ones, so they win when a badge
    // cannot meet both.
    x = std::min(x, imageRect.maxX() - width - 1);
    y = std::min(y, imageRect.maxY() - height - 1);
    placement.badgeRect = integralRect({x, y, std::max(width, 28.0), std::max(height, 12.0)});
    placement.cornerRadius = metrics.cornerRadius(placement.badgeRect.height);
    // Text positions derive from the rounded badge, not from x and y, so the text stays centred in
    // what is drawn.
    placement.textLeft = placement.badgeRect.x + layout.horizontalPadding;
    placement.textWidth = placement.badgeRect.width - 2 * layout.horizontalPadding;
    placement.firstLineTop = placement.badgeRect.midY() - layout.textHeight / 2;
    return placement;
}

} // namespace norvale
