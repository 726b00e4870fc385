// Grouping lines into paragraphs in one pass, and building each paragraph with its colours.
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ColorEstimation.h"
#include "imagecore/ParagraphExtractor.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace norvale::ParagraphExtractor {
namespace {

// Joins recognised lines into paragraphs by comparing each line with the latest group, then turns
// a finished group into a paragraph with text, rectangles, colours and confidence. groupLines asks
// shouldJoinLine, which runs the gap, break, continuation, list marker, height and position tests
// in that order; buildParagraph works on one group afterwards. Coordinates are fractions of the
// image with y rising, so a lower line has the smaller y.
const Rect unitSquare{0, 0, 1, 1};

bool isListMarkerScalar(char32_t scalar) {
    static const std::u32string markers = U"•·-–—*✓✔\uFE0E✅";
    return markers.find(scalar) != std::u32string::npos;
}

bool firstScalarIsListMarker(std::string_view text) {
    // Four bytes hold the longest UTF-8 sequence, so the first scalar is complete; a later one may
    // be cut, but only the front is read.
    std::vector<char32_t> scalars = unicodeScalars(text.substr(0, 4));
    return !scalars.empty() && isListMarkerScalar(scalars.front());
}

Rect unionOf(const Group& group) {
    Rect united;
    for (const OCRLine& line : group)
        united = united.united(line.boundingBox);
    return united;
}

double groupMedianHeight(const Group& group) {
    std::vector<double> heights;
    for (const OCRLine& line : group)
        heights.push_back(line.boundingBox.standardized().height);
    return medianLineHeight(heights);
}

bool endsWithPunctuation(std::string_view text) {
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    if (boundaries.size() < 2)
        return false;
    std::size_t begin = boundaries[boundaries.size() - 2];
    // Reads the first scalar of the last grapheme, so a combining mark or variation selector after
    // the punctuation does not hide it.
    std::vector<char32_t> scalars = unicodeScalars(text.substr(begin));
    return !scalars.empty() && (U_GET_GC_MASK(scalars.front()) & U_GC_P_MASK) != 0;
}

} // namespace

bool startsWithListMarker(std::string_view text) {
    static const Regex numbered("^\\s*\\d+[.)]");
    return firstScalarIsListMarker(text) || numbered.search(text);
}

bool heightsAreSimilar(const OCRLine& line, const Group& group) {
    double median = groupMedianHeight(group);
    double height = line.boundingBox.standardized().height;
    if (!(median > 0) || !(height > 0))
        return true;
    return std::min(height, median) / std::max(height, median) >= 0.62;
}

bool isParagraphBreak(const OCRLine& line, const OCRLine&, const Group& group, double gap) {
    // A one-line group can end a paragraph too: in an editor or a dialog a blank line after a one-line
    // sentence leaves a gap of about 1.5 line heights, inside the gap limit, so without this test such a
    // sentence runs into the paragraph below.
    if (group.empty())
        return false;
    double median = groupMedianHeight(group);
    double height = line.boundingBox.standardized().height;
    if (!(median > 0) || !(height > 0))
        return false;
    // Only a line that starts near the group's left edge can be a break here; an indented or
    // shifted one is left to the later tests in shouldJoinLine.
    if (std::fabs(line.boundingBox.minX() - unionOf(group).minX()) > std::max(0.82 * median, 0.026))
        return false;
    if (gap / std::max(height, 0.001) <= 0.78)
        return false;
    // After a wide gap, a line clearly smaller than the group breaks even when the previous line
    // has no closing punctuation.
    if (height / median < 0.86)
        return true;
    return endsWithPunctuation(group.back().text);
}

bool isShortContinuation(const OCRLine& line, const OCRLine& last) {
    std::size_t words = alphanumericWords(line.text).size();
    if (words < 1 || words > 4 || graphemeCount(line.text) > 24)
        return false;
    const Rect& box = line.boundingBox;
    const Rect& above = last.boundingBox;
    // Positive when there is space between the lines, negative when their boxes overlap
    // vertically.
    double gap = above.minY() - box.maxY();
    if (gap < -0.006 || gap > std::max(1.08 * above.standardized().height, 0.04))
        return false;
    if (above.standardized().width < 0.18)
        return false;
    return std::fabs(box.minX() - above.minX()) <= std::max(0.7 * above.standardized().height, 0.035) ||
           (above.minX() <= box.minX() && box.minX() <= above.maxX());
}

bool shouldJoinLine(const OCRLine& line, const Group& group, double median) {
    if (group.empty())
        return true;
    const OCRLine& last = group.back();
    const Rect& box = line.boundingBox;
    double gap = last.boundingBox.minY() - box.maxY();
    // The page median sets the reach: 0.03 allows a gap of 0.057, while very small or large type
    // is held to 0.016 or 0.082.
    double gapLimit = std::clamp(1.9 * median, 0.016, 0.082);
    if (gap > gapLimit)
        return false;
    // Must precede the continuation test, which would otherwise pull a short line into the
    // paragraph above despite a break.
    if (isParagraphBreak(line, last, group, gap))
        return false;
    if (isShortContinuation(line, last))
        return true;
    // Two neighbouring list items are decided by their left edges alone, before heights or overlap
    // are considered.
    if (startsWithListMarker(line.text) && startsWithListMarker(last.text))
        return std::fabs(box.minX() - last.boundingBox.minX()) <= std::max(2 * median, 0.05);
    if (!heightsAreSimilar(line, group))
        return false;
    Rect united = unionOf(group);
    double overlap = std::min(united.maxX(), box.maxX()) - std::max(united.minX(), box.minX());
    // Measured against the narrower of the two: widths 0.5 and 0.2 need a shared span above 0.044.
    if (overlap > 0.22 * std::min(united.width, box.standardized().width))
        return true;
    if (box.minX() >= united.minX() - 0.025)
        return box.minX() <= united.minX() + std::max(4 * median, 0.12);
    // Reached only when the line starts more than 0.025 left of the group, where less shift is
    // allowed than to the right.
    return std::fabs(box.minX() - united.minX()) <= std::max(1.9 * median, 0.052);
}

bool isCompactGroup(const Group& group) {
    return group.size() == 1 && graphemeCount(group[0].text) <= 42 && alphanumericWords(group[0].text).size() < 7;
}

std::vector<Group> groupLines(const std::vector<OCRLine>& lines, double pageMedianHeight) {
    std::vector<Group> groups;
    for (const OCRLine& line : lines) {
        // Only the latest group is tried, so the order of `lines` matters and an earlier group is
        // never reopened.
        if (!groups.empty() && shouldJoinLine(line, groups.back(), pageMedianHeight))
            groups.back().push_back(line);
        else
            groups.push_back({line});
    }
    return groups;
}

// Needs a non-empty group, since the confidence is divided by its size; groupLines never produces
// an empty one.
TextParagraph buildParagraph(const Group& group, ParagraphKind kind, const PixelImage& image) {
    TextParagraph paragraph;
    for (const OCRLine& line : group) {
        // Bullets start a new line in the text, while numbered items are joined with a space, as
        // the regex is not consulted here.
        if (!paragraph.text.empty())
            paragraph.text += firstScalarIsListMarker(line.text) ? "\n" : " ";
        paragraph.text += line.text;
    }
    paragraph.boundingBox = unionOf(group).insetBy(-0.006, -0.006).intersected(unitSquare);
    for (const OCRLine& line : group) {
        double height = line.boundingBox.standardized().height;
        // The padding follows the line height within limits: a height of 0.03 gives 0.0048
        // sideways and 0.0036 vertically.
        double dx = std::clamp(0.16 * height, 0.0025, 0.008);
        double dy = std::clamp(0.12 * height, 0.002, 0.006);
        paragraph.lineRects.push_back(line.boundingBox.insetBy(-dx, -dy).intersected(unitSquare));
    }
    paragraph.lineCount = static_cast<std::int64_t>(group.size());
    paragraph.kind = kind;

    for (const OCRLine& line : group)
        paragraph.glyphBoxes.insert(paragraph.glyphBoxes.end(), line.glyphBoxes.begin(), line.glyphBoxes.end());
    Rect colourBox = group.size() == 1 ? group[0].boundingBox : paragraph.boundingBox;
    LineStyle colours = estimateParagraphColors(paragraph.glyphBoxes, image, colourBox);
    paragraph.backgroundColor = colours.background;
    paragraph.foregroundColor = colours.foreground;

    float confidenceSum = 0;
    for (const OCRLine& line : group)
        confidenceSum += line.confidence;
    paragraph.confidence = confidenceSum / static_cast<float>(group.size());
    paragraph.isLightBackgroundPage = paragraph.backgroundColor.luminance() >= 0.58;

    for (const OCRLine& line : group) {
        paragraph.originalLineRects.push_back(line.boundingBox);
        paragraph.originalLineTexts.push_back(line.text);
        // A single line's colours were already estimated from the same glyph boxes and the same
        // unpadded box, so they are reused.
        if (group.size() == 1)
            paragraph.lineStyles.push_back(colours);
        else
            paragraph.lineStyles.push_back(estimateParagraphColors(line.glyphBoxes, image, line.boundingBox));
        // Lines without geometry add no entry, so this list can be shorter than lineRects and its
        // indexes need not match.
        if (line.geometry)
            paragraph.lineGeometry.push_back(*line.geometry);
    }
    return paragraph;
}

} // namespace norvale::ParagraphExtractor
