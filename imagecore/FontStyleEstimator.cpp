// Line style estimation: ink measured on the image, compared with six faces typeset at 32 pixels.
#include "imagecore/FontStyleEstimator.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/TypesetLineInk.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace norvale::FontStyleEstimator {

namespace {

struct Candidate {
    const char* fontName;
    bool isBold;
    bool isSerif;
};

// Tried in this order; an equal score keeps the earlier face.
constexpr std::array candidates{
    Candidate{"Helvetica", false, false},        Candidate{"Helvetica-Bold", true, false},
    Candidate{"ArialNarrow", false, false},      Candidate{"ArialNarrow-Bold", true, false},
    Candidate{"TimesNewRomanPSMT", false, true}, Candidate{"TimesNewRomanPS-BoldMT", true, true},
};

constexpr double sampleSize = 32;                      // candidates are typeset at this size
constexpr double maximumWidth = 2048;                  // wider candidate lines are not measured
constexpr double maximumDrawnWidth = 4 * maximumWidth; // a line drawn at the measured line's own size
constexpr double serifPenalty = 0.12;                  // a serif face must match clearly better to win

// Serifs and hairlines are a pixel or less in text whose ink is lower than this (in sampled rows):
// there a light sans and a serif face leave the same ink, and the sans default holds.
constexpr int serifMinimumInkRows = 18;

// NaN counts as the low bound, so a size never leaves the range.
double clampedSize(double size) {
    return size > 8 ? std::min(size, 180.0) : 8.0;
}

// Which cells of a grid are ink, row by row from the top.
struct InkGrid {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink; // 1 for ink, else 0

    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x] != 0; }
};

// How thin the horizontal strokes are against the vertical ones, measured on the ink's runs: the mean
// length of the short vertical runs (the thickness of bars, bowls' tops and bottoms, serifs) over the
// mean length of the short horizontal runs (the thickness of stems). Runs longer than 0.3 of the ink's
// height run along a stroke rather than across it and are left out. About 1 for sans faces; serif
// faces, with hairlines against full stems, lie clearly below. 0 when the grid has no short runs.
double strokeContrast(const InkGrid& grid) {
    int minX = grid.width, maxX = -1, minY = grid.height, maxY = -1;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (grid.at(x, y)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < minX)
        return 0;
    const double longest = 0.3 * (maxY - minY + 1);
    struct Runs {
        double total = 0;
        long long count = 0;
        void add(int length, double longest) {
            if (length > 0 && length <= longest)
                total += length, ++count;
        }
        double mean() const { return count > 0 ? total / double(count) : 0; }
    } across, down;
    // Row by row: the run along the row, and for each column the run down to this row.
    std::vector<int> columnRuns(static_cast<std::size_t>(maxX - minX + 1), 0);
    for (int y = minY; y <= maxY; ++y) {
        int run = 0;
        for (int x = minX; x <= maxX; ++x) {
            int& columnRun = columnRuns[static_cast<std::size_t>(x - minX)];
            if (grid.at(x, y)) {
                ++run, ++columnRun;
            } else {
                across.add(run, longest), down.add(columnRun, longest);
                run = 0, columnRun = 0;
            }
        }
        across.add(run, longest);
    }
    for (int columnRun : columnRuns)
        down.add(columnRun, longest);
    return across.mean() > 0 && down.mean() > 0 ? down.mean() / across.mean() : 0;
}

// The stroke contrast of a candidate face drawn at `pixelSize`, with the ink test of measureInk
// (white text on black: nearer white than black by the same ratio). 0 when it cannot be drawn.
double candidateStrokeContrast(const char* fontName, const std::string& text, double pixelSize) {
    std::optional<LineRaster> raster = typesetLineRaster(fontName, text, pixelSize, maximumDrawnWidth);
    if (!raster)
        return 0;
    InkGrid grid{raster->width, raster->height, std::vector<std::uint8_t>(raster->grey.size())};
    for (std::size_t i = 0; i < raster->grey.size(); ++i) {
        double value = raster->grey[i];
        grid.ink[i] = (255 - value) * (255 - value) < 0.75 * value * value;
    }
    return strokeContrast(grid);
}

struct InkMeasure {
    Rect inkRect; // image pixels, whole sampled cells
    double coverage = 0;
    InkGrid grid; // the sampled cells of the region
};

// Samples every `step`-th row and column of [x0, x1) × [y0, y1); a pixel is ink when it is clearly nearer
// the text colour than the background.
std::optional<InkMeasure> measureInk(const PixelImage& image, int x0, int y0, int x1, int y1, int step,
                                     const RGBAColor& foreground, const RGBAColor& background) {
    const double fg[3] = {foreground.red * 255, foreground.green * 255, foreground.blue * 255};
    const double bg[3] = {background.red * 255, background.green * 255, background.blue * 255};
    const int bytesPerPixel = image.bytesPerPixel();
    InkGrid grid{(x1 - x0 + step - 1) / step, (y1 - y0 + step - 1) / step, {}};
    grid.ink.assign(static_cast<std::size_t>(grid.width) * grid.height, 0);
    long long inkCount = 0;
    int minColumn = image.width, maxColumn = -1, minRow = image.height, maxRow = -1;
    for (int y = y0; y < y1; y += step) {
        const std::uint8_t* row = image.row(y);
        for (int x = x0; x < x1; x += step) {
            const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * bytesPerPixel;
            double toForeground = 0, toBackground = 0;
            for (int c = 0; c < 3; ++c) {
                double value = bytesPerPixel == 1 ? pixel[0] : pixel[c];
                toForeground += (value - fg[c]) * (value - fg[c]);
                toBackground += (value - bg[c]) * (value - bg[c]);
            }
            if (toForeground < 0.75 * toBackground) {
                ++inkCount;
                grid.ink[static_cast<std::size_t>((y - y0) / step) * grid.width + (x - x0) / step] = 1;
                minColumn = std::min(minColumn, x);
                maxColumn = std::max(maxColumn, x);
                minRow = std::min(minRow, y);
                maxRow = std::max(maxRow, y);
            }
        }
    }
    if (!(minColumn < maxColumn) || !(minRow < maxRow))
        return std::nullopt;
    double inkWidth = maxColumn - minColumn + step;
    double inkHeight = maxRow - minRow + step;
    double coverage = static_cast<double>(inkCount) * step * step / (inkWidth * inkHeight);
    return InkMeasure{{double(minColumn), double(minRow), inkWidth, inkHeight}, coverage, std::move(grid)};
}

} // namespace

Style fallbackStyle(double lineHeight, const RGBAColor& foreground) {
    return {"Helvetica", false, false, clampedSize(1.15 * lineHeight), foreground, std::nullopt};
}

std::u32string letterScalars(std::string_view text) {
    std::u32string letters;
    for (char32_t scalar : unicodeScalars(text))
        if ((U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0)
            letters.push_back(scalar);
    return letters;
}

bool hasNonLatinScalar(std::u32string_view scalars) {
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) { return scalar > 0x24F; });
}

namespace {

// One face's match with a measured line: lower is closer.
struct FaceScore {
    double score = 0;
    double glyphHeight = 0; // of the line typeset in the face at sampleSize
};

// A line measured and compared with the candidate faces.
struct LineScores {
    Style fallback;
    std::optional<Rect> inkRect;                                   // absent when the line is not estimated
    std::array<std::optional<FaceScore>, candidates.size()> faces; // absent for a face not compared
    RGBAColor foreground;
};

// The line's style in `face`, its size from its ink height.
Style styleInFace(const LineScores& line, std::size_t face) {
    const Candidate& candidate = candidates[face];
    return {candidate.fontName, candidate.isBold,
            candidate.isSerif,  clampedSize(sampleSize * line.inkRect->height / line.faces[face]->glyphHeight),
            line.foreground,    line.inkRect};
}

LineScores scoreLine(const std::string& text, const PixelImage& image, const Rect& lineRect, double lineHeight,
                     const RGBAColor& foreground, const RGBAColor& background) {
    LineScores line{fallbackStyle(lineHeight, foreground), std::nullopt, {}, foreground};
    std::u32string letters = letterScalars(text);
    if (letters.size() < 4 || hasNonLatinScalar(letters))
        return line;
    if (!(lineRect.width > 8) || !(lineRect.height > 5) || !(lineRect.height < 1.3 * lineHeight))
        return line;
    if (!image.isValid())
        return line;

    // The rectangle grown to whole pixels and clipped to the image (bounds clamped before any cast).
    double left = std::max(std::floor(lineRect.minX()), 0.0);
    double top = std::max(std::floor(lineRect.minY()), 0.0);
    double right = std::min(std::ceil(lineRect.maxX()), double(image.width));
    double bottom = std::min(std::ceil(lineRect.maxY()), double(image.height));
    if (!(right > left) || !(bottom > top))
        return line;

    // Large text is sampled sparsely: about 32 rows per line whatever its size.
    double step = std::clamp(std::floor(lineHeight / 32), 1.0, double(std::max(image.width, image.height)));
    std::optional<InkMeasure> ink =
        measureInk(image, int(left), int(top), int(right), int(bottom), int(step), foreground, background);
    if (!ink || !(ink->coverage > 0.08) || !(ink->coverage < 0.72))
        return line;
    const double targetAspect = ink->inkRect.width / ink->inkRect.height;
    // Tall enough ink shows its strokes: then serif faces compete, and each face is also judged by how
    // well its stroke contrast, drawn at the line's own sampled size, matches the line's.
    const double inkRows = ink->inkRect.height / step;
    const bool strokesResolved = inkRows >= serifMinimumInkRows;
    const double contrast = strokesResolved ? strokeContrast(ink->grid) : 0;

    std::array<double, candidates.size()> drawnContrasts{};
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& candidate = candidates[c];
        if (candidate.isSerif && !strokesResolved)
            continue;
        std::optional<TypesetLineInk> typeset = typesetLineInk(candidate.fontName, text, sampleSize, maximumWidth);
        if (!typeset)
            return line; // no typesetting at all in this process
        const double width = typeset->glyphBounds.width, height = typeset->glyphBounds.height;
        if (!(width > 0) || !(height > 0) || width > maximumWidth)
            continue;
        double score = 0.8 * std::fabs(std::log((width / height) / targetAspect)) +
                       std::fabs(std::log(std::max(typeset->inkedFraction, 0.01) / ink->coverage));
        if (candidate.isSerif)
            score += serifPenalty;
        if (contrast > 0)
            drawnContrasts[c] = candidateStrokeContrast(candidate.fontName, text, sampleSize * inkRows / height);
        line.faces[c] = FaceScore{score, height};
    }
    // The contrast counts only when every compared face could be measured by it, so that none wins for
    // lack of a measure.
    bool contrastCounts = contrast > 0;
    for (std::size_t c = 0; c < candidates.size(); ++c)
        contrastCounts = contrastCounts && (!line.faces[c] || drawnContrasts[c] > 0);
    if (contrastCounts)
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (line.faces[c])
                line.faces[c]->score += std::fabs(std::log(drawnContrasts[c] / contrast));
    line.inkRect = ink->inkRect;
    return line;
}

// The line's closest face (the earlier one on a tie) in its style, or its fallback style.
Style estimateStyleOf(const LineScores& line) {
    std::optional<std::size_t> best;
    for (std::size_t c = 0; c < candidates.size(); ++c)
        if (line.faces[c] && (!best || line.faces[c]->score < line.faces[*best]->score))
            best = c;
    return line.inkRect && best ? styleInFace(line, *best) : line.fallback;
}

bool comparedWithEveryFace(const LineScores& line) {
    return line.inkRect &&
           std::all_of(line.faces.begin(), line.faces.end(), [](const auto& face) { return face.has_value(); });
}

} // namespace

Style estimateLineStyle(const std::string& text, const PixelImage& image, const Rect& lineRect, double lineHeight,
                        const RGBAColor& foreground, const RGBAColor& background) {
    return estimateStyleOf(scoreLine(text, image, lineRect, lineHeight, foreground, background));
}

std::vector<Style> estimateParagraphStyles(const std::vector<ParagraphLine>& lines, const PixelImage& image) {
    std::vector<LineScores> scored;
    for (const ParagraphLine& line : lines)
        scored.push_back(scoreLine(line.text, image, line.lineRect, line.lineHeight, line.foreground, line.background));

    // The voters: the lines compared with every face when there are any (their strokes are resolved), else
    // every estimated line. A face must have been compared on every voter; its scores are summed, each
    // weighted by the line's ink width, as a long line is measured more surely than a short one.
    const bool anyResolved = std::any_of(scored.begin(), scored.end(), comparedWithEveryFace);
    std::optional<std::size_t> chosen;
    double chosenTotal = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        double total = 0;
        bool anyVoter = false, comparedOnEveryVoter = true;
        for (const LineScores& line : scored) {
            if (!line.inkRect || (anyResolved && !comparedWithEveryFace(line)))
                continue;
            anyVoter = true;
            if (!line.faces[c]) {
                comparedOnEveryVoter = false;
                break;
            }
            total += line.faces[c]->score * line.inkRect->width;
        }
        if (anyVoter && comparedOnEveryVoter && (!chosen || total < chosenTotal))
            chosen = c, chosenTotal = total;
    }

    std::vector<Style> styles;
    for (std::size_t k = 0; k < scored.size(); ++k) {
        LineScores& line = scored[k];
        if (line.inkRect && chosen && !line.faces[*chosen]) {
            // A line not compared with the paragraph's face (a serif face on a line too small to show its
            // serifs, among larger lines that do): the face's height for the line's size.
            std::optional<TypesetLineInk> typeset =
                typesetLineInk(candidates[*chosen].fontName, lines[k].text, sampleSize, maximumWidth);
            if (typeset && typeset->glyphBounds.height > 0)
                line.faces[*chosen] = FaceScore{0, typeset->glyphBounds.height};
        }
        bool inChosenFace = line.inkRect && chosen && line.faces[*chosen];
        styles.push_back(inChosenFace ? styleInFace(line, *chosen) : estimateStyleOf(line));
    }
    return styles;
}

double detectAlignment(const std::vector<Rect>& lineRects, bool largeText, double imageWidth) {
    if (lineRects.empty())
        return 0;
    if (lineRects.size() == 1) {
        bool nearCentre = std::fabs(lineRects[0].midX() - imageWidth / 2) < 0.06 * imageWidth;
        return largeText && nearCentre ? 0.5 : 0;
    }
    auto spread = [&](auto edge) {
        auto [low, high] = std::minmax_element(lineRects.begin(), lineRects.end(),
                                               [&](const Rect& a, const Rect& b) { return edge(a) < edge(b); });
        return edge(*high) - edge(*low);
    };
    double leftSpread = spread([](const Rect& r) { return r.minX(); });
    double centreSpread = spread([](const Rect& r) { return r.midX(); });
    double rightSpread = spread([](const Rect& r) { return r.maxX(); });
    double smallestHeight = std::min_element(lineRects.begin(), lineRects.end(), [](const Rect& a, const Rect& b) {
                                return a.height < b.height;
                            })->height;
    double tolerance = std::max(0.4 * smallestHeight, 3.0);
    if (centreSpread < tolerance && leftSpread > 2 * tolerance)
        return 0.5;
    if (rightSpread < tolerance && leftSpread > 2 * tolerance)
        return 1;
    return 0;
}

std::map<std::size_t, std::size_t> numberAnchors(std::string_view translation,
                                                 const std::vector<std::string>& lineTexts) {
    std::map<std::size_t, std::size_t> anchors;
    if (lineTexts.size() < 2)
        return anchors;
    static const Regex leadingNumber(R"(^\s*([0-9]+(?:[,.][0-9]+)*))");
    auto isNumberCharacter = [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; };
    std::size_t lastOffset = 0;
    for (std::size_t i = 1; i < lineTexts.size(); ++i) {
        std::optional<Regex::Match> match = leadingNumber.firstMatch(lineTexts[i]);
        if (!match)
            continue;
        std::string number = match->group(lineTexts[i], 1).value_or("");
        if (std::count_if(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) < 2)
            continue;
        // The number is ASCII, so byte search and the neighbouring bytes decide as characters would.
        std::size_t position = translation.find(number);
        if (position == std::string_view::npos)
            continue;
        std::size_t offset = utf16Length(translation.substr(0, position));
        if (!(offset > lastOffset))
            continue;
        std::size_t end = position + number.size();
        if (translation.find(number, end) != std::string_view::npos)
            continue;
        if (position > 0 && isNumberCharacter(translation[position - 1]))
            continue;
        if (end < translation.size() && isNumberCharacter(translation[end]))
            continue;
        anchors[i] = offset;
        lastOffset = offset;
    }
    return anchors;
}

} // namespace norvale::FontStyleEstimator
