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

Style estimateLineStyle(const std::string& text, const PixelImage& image, const Rect& lineRect, double lineHeight,
                        const RGBAColor& foreground, const RGBAColor& background) {
    const Style fallback = fallbackStyle(lineHeight, foreground);
    std::u32string letters = letterScalars(text);
    if (letters.size() < 4 || hasNonLatinScalar(letters))
        return fallback;
    if (!(lineRect.width > 8) || !(lineRect.height > 5) || !(lineRect.height < 1.3 * lineHeight))
        return fallback;
    if (!image.isValid())
        return fallback;

    // The rectangle grown to whole pixels and clipped to the image (bounds clamped before any cast).
    double left = std::max(std::floor(lineRect.minX()), 0.0);
    double top = std::max(std::floor(lineRect.minY()), 0.0);
    double right = std::min(std::ceil(lineRect.maxX()), double(image.width));
    double bottom = std::min(std::ceil(lineRect.maxY()), double(image.height));
    if (!(right > left) || !(bottom > top))
        return fallback;

    // Large text is sampled sparsely: about 32 rows per line whatever its size.
    double step = std::clamp(std::floor(lineHeight / 32), 1.0, double(std::max(image.width, image.height)));
    std::optional<InkMeasure> ink =
        measureInk(image, int(left), int(top), int(right), int(bottom), int(step), foreground, background);
    if (!ink || !(ink->coverage > 0.08) || !(ink->coverage < 0.72))
        return fallback;
    const double targetAspect = ink->inkRect.width / ink->inkRect.height;
    // Tall enough ink shows its strokes: then serif faces compete, and each face is also judged by how
    // well its stroke contrast, drawn at the line's own sampled size, matches the line's.
    const double inkRows = ink->inkRect.height / step;
    const bool strokesResolved = inkRows >= serifMinimumInkRows;
    const double contrast = strokesResolved ? strokeContrast(ink->grid) : 0;

    struct Scored {
        const Candidate* candidate;
        double glyphHeight; // of the line typeset at sampleSize
        double score;
        double contrast; // drawn at the line's sampled size; 0 when not measured
    };
    std::vector<Scored> scored;
    for (const Candidate& candidate : candidates) {
        if (candidate.isSerif && !strokesResolved)
            continue;
        std::optional<TypesetLineInk> typeset = typesetLineInk(candidate.fontName, text, sampleSize, maximumWidth);
        if (!typeset)
            break; // no typesetting at all in this process
        const double width = typeset->glyphBounds.width, height = typeset->glyphBounds.height;
        if (!(width > 0) || !(height > 0) || width > maximumWidth)
            continue;
        double score = 0.8 * std::fabs(std::log((width / height) / targetAspect)) +
                       std::fabs(std::log(std::max(typeset->inkedFraction, 0.01) / ink->coverage));
        if (candidate.isSerif)
            score += serifPenalty;
        double drawnContrast =
            contrast > 0 ? candidateStrokeContrast(candidate.fontName, text, sampleSize * inkRows / height) : 0;
        scored.push_back({&candidate, height, score, drawnContrast});
    }
    // The contrast counts only when every face could be measured by it, so that none wins for lack of a
    // measure.
    const bool contrastCounts =
        contrast > 0 && std::all_of(scored.begin(), scored.end(), [](const Scored& face) { return face.contrast > 0; });

    double bestScore = std::numeric_limits<double>::max();
    Style best = fallback;
    for (const Scored& face : scored) {
        double score = face.score + (contrastCounts ? std::fabs(std::log(face.contrast / contrast)) : 0);
        if (score < bestScore) {
            bestScore = score;
            best = {face.candidate->fontName,
                    face.candidate->isBold,
                    face.candidate->isSerif,
                    clampedSize(sampleSize * ink->inkRect.height / face.glyphHeight),
                    foreground,
                    ink->inkRect};
        }
    }
    return best;
}

void shareParagraphFace(std::vector<Style>& styles, const std::vector<std::string>& lineTexts) {
    std::array<double, candidates.size()> inkWidth{};
    for (const Style& style : styles)
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (style.inkRect && style.fontName == candidates[c].fontName)
                inkWidth[c] += style.inkRect->width;
    const std::size_t chosen = std::max_element(inkWidth.begin(), inkWidth.end()) - inkWidth.begin();
    if (!(inkWidth[chosen] > 0))
        return;
    const Candidate& face = candidates[chosen];
    for (std::size_t k = 0; k < styles.size() && k < lineTexts.size(); ++k) {
        Style& style = styles[k];
        if (!style.inkRect || style.fontName == face.fontName)
            continue;
        std::optional<TypesetLineInk> typeset = typesetLineInk(face.fontName, lineTexts[k], sampleSize, maximumWidth);
        if (!typeset || !(typeset->glyphBounds.height > 0))
            continue;
        style.fontName = face.fontName;
        style.isBold = face.isBold;
        style.isSerif = face.isSerif;
        style.fontSize = clampedSize(sampleSize * style.inkRect->height / typeset->glyphBounds.height);
    }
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
