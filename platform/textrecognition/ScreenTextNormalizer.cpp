// Local background by cell histograms, polarity per cell, contrast stretched against the local ink.
#include "platform/textrecognition/ScreenTextNormalizer.h"

#include "platform/textrecognition/InkPieces.h"
#include "platform/textrecognition/LineWorkerPool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace norvale {
namespace {

// Background and ink are measured in cells of this many pixels, over a window of 3 × 3 cells: wide
// enough that the strokes of large text stay a minority of the pixels, small enough that a window
// border or a pane edge moves the polarity within a few pixels.
constexpr int cellSize = 16;
// Below this difference between background and ink (of 255) an area holds no readable text.
constexpr int minimumTextContrast = 28;
// A pixel whose brightest and darkest channels lie this far apart is of a strong colour.
constexpr int colouredSpread = 128;

// Runs work(top, bottom) over bands of the rows [0, height) on the line workers, each band whole cell
// rows, so that the cells a band counts into are its own. A whole screen takes tens of milliseconds
// on one thread.
void forEachBandOfCellRows(int height, const std::function<void(int, int)>& work) {
    constexpr int bandRows = 4 * cellSize;
    const auto bands = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
    if (bands <= 1)
        return work(0, height);
    LineWorkerPool::shared().run(bands, [&](std::size_t band) {
        const int top = static_cast<int>(band) * bandRows;
        work(top, std::min(height, top + bandRows));
    });
}

struct CellStatistics {
    std::array<std::uint16_t, 32> histogram{}; // grey levels in 32 bins
    std::uint8_t darkest = 255;
    std::uint8_t lightest = 0;
};

struct CellLevels {
    bool dark = false;    // the background is darker than the text: invert
    int background = 255; // after inversion
    int ink = 0;          // darkest level after inversion
    // On the edge between a dark and a light area (a pane border, a window on a dark desktop, a dark
    // bar above a page): the grey levels of both backgrounds, which tell the two sides apart.
    bool edge = false;
    int lightBackground = 255, darkBackground = 0;
    // The background of a neighbouring cell of the other polarity, for the pixels of the other side.
    int otherBackground = 255;
    // The ink of either side (after that side's inversion), from the strokes on that side alone: the
    // other side's area is no ink (faint grey text beside a dark code block).
    int lightSideInk = 0, darkSideInk = 0;
};

// A row of a line's box inked over this share of its width is a horizontal rule; a column inked
// over this share of the rows around the line (the line's own and as many above and below) is a
// vertical one.
constexpr double horizontalRuleShare = 0.8;
constexpr double verticalRuleShare = 0.9;
// How far into a line's box, as a share of its height, a neighbouring line's letters may reach.
constexpr double neighbourReachShare = 0.35;
// Ink cut by an end of a line's box, at most sliverShare line heights wide and set apart by
// sliverGapShare line heights at least, is another word's.
constexpr double sliverShare = 0.5;
constexpr double sliverGapShare = 0.45;
// A line on a bar of light text is light when its light strokes are at least this share of its dark
// ones.
constexpr double lightStrokeShare = 0.5;
// A level that fills at least this share of a line's rows is a flat background.
constexpr double flatBackgroundShare = 0.3;
// Only a line at least this many times as long as it is high: the bar's buttons alone, a few marks
// side by side, keep the usual rule, which leaves them unread.
constexpr int shortestBarLine = 4;
// Past the ink level, the smoothed edge of an area goes on up to this level.
constexpr int areaEdgeLevel = 240;
// A mark is what is darker than this; one without ink is faint (see clearFaintMarks).
constexpr std::uint8_t faintMarkLevel = 250;

// A pixel of an edge cell this close to the background of its side is background.
constexpr int edgeBackgroundTolerance = 24;
// A pixel of an edge cell this close to either background, and no further than smoothStep from each
// of its neighbours, may belong to its area: a title bar's gradient, which drifts well away from the
// bar's level, where letters' smoothed edges change steeply.
constexpr int gradientTolerance = 40;
constexpr int smoothStep = 8;

// A window's median level with less than this share of its pixels around it lies between two
// backgrounds (see backgroundLevel).
constexpr double sparseBackgroundShare = 0.2;

// A cell without text contrast (a flat area): its polarity means nothing.
bool isFlat(const CellLevels& level) {
    return level.background - level.ink < minimumTextContrast;
}

// The background level of a window's histogram, at the centre of its bin: the median, which text
// strokes (a minority of the pixels) do not move. Where the window spans two backgrounds (a light
// title bar on a dark desktop) the median can fall between them, on the text's own level; the level
// most pixels lie around, over three bins (a gradient's spread), is then the background.
int backgroundLevel(const std::array<std::uint32_t, 32>& histogram, std::uint32_t count) {
    auto around = [&](int bin) {
        std::uint32_t sum = 0;
        for (int b = std::max(0, bin - 1); b <= std::min(31, bin + 1); ++b)
            sum += histogram[static_cast<std::size_t>(b)];
        return sum;
    };
    int median = 31;
    std::uint32_t seen = 0;
    for (int bin = 0; bin < 32; ++bin) {
        seen += histogram[static_cast<std::size_t>(bin)];
        if (seen * 2 >= count) {
            median = bin;
            break;
        }
    }
    if (around(median) >= sparseBackgroundShare * count)
        return median * 8 + 4;
    int commonest = median;
    for (int bin = 0; bin < 32; ++bin)
        if (around(bin) > around(commonest))
            commonest = bin;
    return commonest * 8 + 4;
}

// What a pixel of an edge cell at the level of one of the two backgrounds is: part of that
// background's area when it joins into a piece larger than a glyph (the bar, the pane), else part of
// a glyph or of the space inside one (dark text right below a dark bar, the inside of its "o").
enum class EdgePiece : std::uint8_t { none, darkArea, lightArea, darkGlyph, lightGlyph };

// Pieces wider or taller than this are areas.
constexpr int largestGlyph = 2 * cellSize;

// Whether a pixel differs from none of its four neighbours by more than smoothStep.
bool isSmooth(const PixelImage& grey, int x, int y) {
    const int level = grey.row(y)[x];
    auto near = [&](int nx, int ny) {
        return nx < 0 || ny < 0 || nx >= grey.width || ny >= grey.height ||
               std::abs(int(grey.row(ny)[nx]) - level) <= smoothStep;
    };
    return near(x - 1, y) && near(x + 1, y) && near(x, y - 1) && near(x, y + 1);
}

std::vector<EdgePiece> edgePieces(const PixelImage& grey, const std::vector<CellLevels>& levels, int columns) {
    const int width = grey.width, height = grey.height;
    auto levelAt = [&](int x, int y) -> const CellLevels& {
        return levels[static_cast<std::size_t>(y / cellSize) * columns + x / cellSize];
    };
    // 1: at the dark background's level, 2: at the light one's, 0: neither or not in an edge cell.
    std::vector<std::uint8_t> shade(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = grey.row(y);
        for (int x = 0; x < width; ++x) {
            const CellLevels& level = levelAt(x, y);
            if (!level.edge)
                continue;
            int toDark = std::abs(row[x] - level.darkBackground), toLight = std::abs(row[x] - level.lightBackground);
            if (std::min(toDark, toLight) <= edgeBackgroundTolerance ||
                (std::min(toDark, toLight) <= gradientTolerance && isSmooth(grey, x, y)))
                shade[static_cast<std::size_t>(y) * width + x] = toDark < toLight ? 1 : 2;
        }
    }
    std::vector<EdgePiece> pieces(shade.size(), EdgePiece::none);
    std::vector<int> stack, members;
    for (int start = 0; start < width * height; ++start) {
        const std::uint8_t kind = shade[static_cast<std::size_t>(start)];
        if (kind == 0 || pieces[static_cast<std::size_t>(start)] != EdgePiece::none)
            continue;
        int left = width, top = height, right = -1, bottom = -1;
        members.clear();
        stack.push_back(start);
        pieces[static_cast<std::size_t>(start)] = EdgePiece::darkArea; // visited; settled below
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            members.push_back(at);
            const int x = at % width, y = at / width;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            auto visit = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    return;
                const std::size_t next = static_cast<std::size_t>(ny) * width + nx;
                if (shade[next] == kind && pieces[next] == EdgePiece::none) {
                    pieces[next] = EdgePiece::darkArea;
                    stack.push_back(static_cast<int>(next));
                }
            };
            visit(x - 1, y), visit(x + 1, y), visit(x, y - 1), visit(x, y + 1);
        }
        const bool area = right - left + 1 > largestGlyph || bottom - top + 1 > largestGlyph;
        const EdgePiece piece = kind == 1 ? (area ? EdgePiece::darkArea : EdgePiece::darkGlyph)
                                          : (area ? EdgePiece::lightArea : EdgePiece::lightGlyph);
        for (int member : members)
            pieces[static_cast<std::size_t>(member)] = piece;
    }
    return pieces;
}

// Which side of an edge the other pixels of an edge cell lie on is decided by the areas around them,
// in a window this many pixels either way: dark text right below a dark bar has the page's area around
// it, light text on the bar the bar's.
constexpr int sideRadius = cellSize / 2;

// Whether each pixel lies in a dark area: the polarity of its cell, or in an edge cell, whether more
// pixels of the dark area than of the light one lie around it (the cell's polarity when neither does).
std::vector<std::uint8_t> darkSides(const PixelImage& grey, const std::vector<CellLevels>& levels, int columns,
                                    const std::vector<EdgePiece>& pieces) {
    const int width = grey.width, height = grey.height;
    std::vector<std::uint8_t> sides(static_cast<std::size_t>(width) * height, 0);
    // Pixels of the dark area less those of the light one, over [left, x) × [top, y) around the cell.
    std::vector<std::int32_t> sums;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const CellLevels& level = levels[index];
        const int cellLeft = static_cast<int>(index % columns) * cellSize;
        const int cellTop = static_cast<int>(index / columns) * cellSize;
        const int cellRight = std::min(width, cellLeft + cellSize), cellBottom = std::min(height, cellTop + cellSize);
        if (!level.edge) {
            for (int y = cellTop; y < cellBottom; ++y)
                std::fill_n(sides.begin() + static_cast<std::ptrdiff_t>(y) * width + cellLeft, cellRight - cellLeft,
                            std::uint8_t(level.dark));
            continue;
        }
        const int left = std::max(0, cellLeft - sideRadius), right = std::min(width, cellRight + sideRadius);
        const int top = std::max(0, cellTop - sideRadius), bottom = std::min(height, cellBottom + sideRadius);
        const int span = right - left + 1;
        sums.assign(static_cast<std::size_t>(span) * (bottom - top + 1), 0);
        auto sum = [&](int x, int y) -> std::int32_t& {
            return sums[static_cast<std::size_t>(y - top) * span + (x - left)];
        };
        for (int y = top; y < bottom; ++y) {
            std::int32_t rowCount = 0;
            for (int x = left; x < right; ++x) {
                const EdgePiece piece = pieces[static_cast<std::size_t>(y) * width + x];
                rowCount += piece == EdgePiece::darkArea ? 1 : piece == EdgePiece::lightArea ? -1 : 0;
                sum(x + 1, y + 1) = sum(x + 1, y) + rowCount;
            }
        }
        for (int y = cellTop; y < cellBottom; ++y) {
            const int windowTop = std::max(top, y - sideRadius), windowBottom = std::min(bottom, y + sideRadius + 1);
            for (int x = cellLeft; x < cellRight; ++x) {
                const int windowLeft = std::max(left, x - sideRadius),
                          windowRight = std::min(right, x + sideRadius + 1);
                const std::int32_t balance = sum(windowRight, windowBottom) - sum(windowLeft, windowBottom) -
                                             sum(windowRight, windowTop) + sum(windowLeft, windowTop);
                sides[static_cast<std::size_t>(y) * width + x] = balance == 0 ? level.dark : balance > 0;
            }
        }
    }
    return sides;
}

// Sets the ink of either side of each edge cell: over its window of 3 × 3 cells, the darkest pixel
// on the light side and the lightest on the dark side, neither background's area counted. A cell off
// the edge counts whole on its own side.
void measureEdgeInk(const PixelImage& grey, const std::vector<CellStatistics>& cells, std::vector<CellLevels>& levels,
                    int columns, int rows, const std::vector<EdgePiece>& pieces,
                    const std::vector<std::uint8_t>& sides) {
    // Per cell, the darkest pixel on the light side and the lightest on the dark side.
    std::vector<std::uint8_t> lightSideDarkest(levels.size(), 255), darkSideLightest(levels.size(), 0);
    for (std::size_t index = 0; index < levels.size(); ++index) {
        if (!levels[index].edge) {
            (levels[index].dark ? darkSideLightest[index] : lightSideDarkest[index]) =
                levels[index].dark ? cells[index].lightest : cells[index].darkest;
            continue;
        }
        const int cellLeft = static_cast<int>(index % columns) * cellSize;
        const int cellTop = static_cast<int>(index / columns) * cellSize;
        for (int y = cellTop; y < std::min(grey.height, cellTop + cellSize); ++y)
            for (int x = cellLeft; x < std::min(grey.width, cellLeft + cellSize); ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * grey.width + x;
                if (pieces[at] == EdgePiece::darkArea || pieces[at] == EdgePiece::lightArea)
                    continue;
                const std::uint8_t level = grey.row(y)[x];
                if (sides[at] != 0)
                    darkSideLightest[index] = std::max(darkSideLightest[index], level);
                else
                    lightSideDarkest[index] = std::min(lightSideDarkest[index], level);
            }
    }
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            CellLevels& level = levels[static_cast<std::size_t>(cy) * columns + cx];
            if (!level.edge)
                continue;
            int darkest = 255, lightest = 0;
            for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
                for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx) {
                    const std::size_t other = static_cast<std::size_t>(ny) * columns + nx;
                    darkest = std::min<int>(darkest, lightSideDarkest[other]);
                    lightest = std::max<int>(lightest, darkSideLightest[other]);
                }
            level.lightSideInk = darkest;
            level.darkSideInk = 255 - lightest;
        }
}

// The side of `background` that a level lies on past the text contrast: 1 lighter, -1 darker, 0 neither.
int sideOf(int level, int background) {
    const int distance = level - background;
    return distance > minimumTextContrast ? 1 : distance < -minimumTextContrast ? -1 : 0;
}

// Calls stroke(y, from, to, side) for each run [from, to) along the rows [top, bottom) of pixels on one
// side of `background` no longer than those rows are high: a letter's stroke (a longer run is an area
// beside the text, a highlight or an edge).
template <typename Stroke>
void forEachStroke(const PixelImage& grey, int top, int bottom, int background, Stroke&& stroke) {
    const int longestStroke = bottom - top;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = grey.row(y);
        int runStart = 0, runSide = 0;
        for (int x = 0; x <= grey.width; ++x) {
            const int side = x < grey.width ? sideOf(row[x], background) : 0;
            if (side == runSide)
                continue;
            if (runSide != 0 && x - runStart <= longestStroke)
                stroke(y, runStart, x, runSide);
            runStart = x, runSide = side;
        }
    }
}

// Whether the rows [top, bottom) of a line hold about as many light strokes as dark ones.
bool holdsLightStrokes(const PixelImage& grey, int top, int bottom, int background) {
    int lighter = 0, darker = 0;
    forEachStroke(grey, top, bottom, background,
                  [&](int, int from, int to, int side) { (side > 0 ? lighter : darker) += to - from; });
    return lighter > 0 && lighter >= lightStrokeShare * darker;
}

// The red, green and blue of a premultiplied pixel over white: c + (255 − alpha).
std::array<int, 3> overWhite(const std::uint8_t* pixel) {
    const int background = 255 - pixel[3];
    return {std::min(255, pixel[0] + background), std::min(255, pixel[1] + background),
            std::min(255, pixel[2] + background)};
}

} // namespace

PixelImage greyPixels(const PixelImage& image, int left, int top, int right, int bottom) {
    PixelImage grey = PixelImage::blank(right - left, bottom - top, PixelImage::Format::grey8);
    if (image.format == PixelImage::Format::grey8) {
        for (int y = 0; y < grey.height; ++y)
            std::copy(image.row(top + y) + left, image.row(top + y) + right, grey.row(y));
        return grey;
    }
    // Each pixel's luma, and how far its brightest and darkest channels lie apart.
    const int columns = (grey.width + cellSize - 1) / cellSize, rows = (grey.height + cellSize - 1) / cellSize;
    std::vector<std::uint8_t> saturation(static_cast<std::size_t>(grey.width) * grey.height);
    std::vector<std::array<std::uint16_t, 2>> cellCounts(static_cast<std::size_t>(columns) * rows); // light, coloured
    forEachBandOfCellRows(grey.height, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* source = image.row(top + y);
            std::uint8_t* target = grey.row(y);
            for (int x = 0; x < grey.width; ++x) {
                const auto [red, green, blue] = overWhite(source + static_cast<std::size_t>(left + x) * 4);
                target[x] = static_cast<std::uint8_t>((red * 77 + green * 150 + blue * 29) >> 8);
                const int spread = std::max({red, green, blue}) - std::min({red, green, blue});
                saturation[static_cast<std::size_t>(y) * grey.width + x] = static_cast<std::uint8_t>(spread);
                auto& counts = cellCounts[static_cast<std::size_t>(y / cellSize) * columns + x / cellSize];
                counts[0] += target[x] >= 128 ? 1 : 0;
                counts[1] += spread >= colouredSpread ? 1 : 0;
            }
        }
    });
    // A cell lies on a neutral background when it and the cells around it are mostly of no strong
    // colour: a cell beside a tinted bar or button is not.
    std::vector<bool> neutral(cellCounts.size(), true);
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx)
            for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
                for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx) {
                    const int pixels = std::min(cellSize, grey.width - nx * cellSize) *
                                       std::min(cellSize, grey.height - ny * cellSize);
                    if (2 * cellCounts[static_cast<std::size_t>(ny) * columns + nx][1] >= pixels)
                        neutral[static_cast<std::size_t>(cy) * columns + cx] = false;
                }
    // Text in a strong colour on a grey, white or black background: its luma alone may lie close to
    // the background's (bright green on white, red or blue on black). Such a pixel takes its darkest
    // channel on a light background and its brightest on a dark one, as far from the background as
    // its colour is. Tinted areas (bars, buttons) keep their luma.
    forEachBandOfCellRows(grey.height, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* source = image.row(top + y);
            std::uint8_t* target = grey.row(y);
            for (int x = 0; x < grey.width; ++x) {
                if (saturation[static_cast<std::size_t>(y) * grey.width + x] < colouredSpread)
                    continue;
                const std::size_t cell = static_cast<std::size_t>(y / cellSize) * columns + x / cellSize;
                if (!neutral[cell])
                    continue;
                const auto& counts = cellCounts[cell];
                const int cellPixels = std::min(cellSize, grey.width - x / cellSize * cellSize) *
                                       std::min(cellSize, grey.height - y / cellSize * cellSize);
                const auto [red, green, blue] = overWhite(source + static_cast<std::size_t>(left + x) * 4);
                target[x] = static_cast<std::uint8_t>(2 * counts[0] >= cellPixels
                                                          ? std::min<int>(target[x], std::min({red, green, blue}))
                                                          : std::max<int>(target[x], std::max({red, green, blue})));
            }
        }
    });
    return grey;
}

PixelImage normalizedForRecognition(const PixelImage& grey) {
    const int columns = (grey.width + cellSize - 1) / cellSize;
    const int rows = (grey.height + cellSize - 1) / cellSize;
    std::vector<CellStatistics> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    forEachBandOfCellRows(grey.height, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* row = grey.row(y);
            CellStatistics* cellRow = cells.data() + static_cast<std::size_t>(y / cellSize) * columns;
            for (int x = 0; x < grey.width; ++x) {
                CellStatistics& cell = cellRow[x / cellSize];
                std::uint8_t level = row[x];
                cell.histogram[level >> 3] += 1;
                cell.darkest = std::min(cell.darkest, level);
                cell.lightest = std::max(cell.lightest, level);
            }
        }
    });

    std::vector<CellLevels> levels(cells.size());
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < columns; ++cx) {
            std::array<std::uint32_t, 32> histogram{};
            std::uint32_t count = 0;
            int darkest = 255, lightest = 0;
            for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
                for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx) {
                    const CellStatistics& cell = cells[static_cast<std::size_t>(ny) * columns + nx];
                    for (std::size_t bin = 0; bin < 32; ++bin)
                        histogram[bin] += cell.histogram[bin], count += cell.histogram[bin];
                    darkest = std::min<int>(darkest, cell.darkest);
                    lightest = std::max<int>(lightest, cell.lightest);
                }
            int background = backgroundLevel(histogram, count);
            CellLevels& level = levels[static_cast<std::size_t>(cy) * columns + cx];
            // Text is what differs most from the background: on a dark background it is lighter.
            level.dark = background - darkest < lightest - background;
            level.background = level.dark ? 255 - background : background;
            level.ink = level.dark ? 255 - lightest : darkest;
        }
    }

    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            CellLevels& level = levels[static_cast<std::size_t>(cy) * columns + cx];
            if (isFlat(level))
                continue;
            for (int ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny)
                for (int nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1); ++nx) {
                    const CellLevels& other = levels[static_cast<std::size_t>(ny) * columns + nx];
                    // Of several areas on the other side (a light title bar between a black desktop and
                    // a dialog's blue bar), the clearest one: the lightest of the light ones, the darkest
                    // of the dark. A grey bar's level would leave the title bar's gradient as ink.
                    if (other.dark == level.dark || isFlat(other) ||
                        (level.edge && other.background <= level.otherBackground))
                        continue;
                    level.edge = true;
                    int own = level.dark ? 255 - level.background : level.background;
                    int theirs = other.dark ? 255 - other.background : other.background;
                    level.lightBackground = std::max(own, theirs);
                    level.darkBackground = std::min(own, theirs);
                    level.otherBackground = other.background;
                }
        }

    const bool anyEdge = std::any_of(levels.begin(), levels.end(), [](const CellLevels& level) { return level.edge; });
    const std::vector<EdgePiece> pieces = anyEdge ? edgePieces(grey, levels, columns) : std::vector<EdgePiece>();
    const std::vector<std::uint8_t> sides =
        anyEdge ? darkSides(grey, levels, columns, pieces) : std::vector<std::uint8_t>();
    if (anyEdge)
        measureEdgeInk(grey, cells, levels, columns, rows, pieces, sides);
    PixelImage normalized = PixelImage::blank(grey.width, grey.height, PixelImage::Format::grey8);
    forEachBandOfCellRows(grey.height, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* source = grey.row(y);
            std::uint8_t* target = normalized.row(y);
            const CellLevels* levelRow = levels.data() + static_cast<std::size_t>(y / cellSize) * columns;
            for (int x = 0; x < grey.width; ++x) {
                const CellLevels& level = levelRow[x / cellSize];
                bool dark = level.dark;
                int background = level.background, ink = level.ink;
                if (level.edge) {
                    // Either background's area is background; any other pixel is measured against the
                    // levels of the side whose area lies around it.
                    const std::size_t at = static_cast<std::size_t>(y) * grey.width + x;
                    if (pieces[at] == EdgePiece::darkArea || pieces[at] == EdgePiece::lightArea) {
                        target[x] = 255;
                        continue;
                    }
                    dark = sides[at] != 0;
                    if (dark != level.dark)
                        background = level.otherBackground;
                    ink = dark ? level.darkSideInk : level.lightSideInk;
                }
                int contrast = background - ink;
                int value = dark ? 255 - source[x] : source[x];
                if (contrast < minimumTextContrast ||
                    (level.edge && std::abs(value - background) <= edgeBackgroundTolerance)) {
                    target[x] = 255;
                    continue;
                }
                int stretched = 255 - (background - value) * 255 / contrast;
                target[x] = static_cast<std::uint8_t>(std::clamp(stretched, 0, 255));
            }
        }
    });
    return normalized;
}

PixelImage normalizedLineForRecognition(const PixelImage& grey, int top, int bottom, bool onLightTextBar) {
    // The background is the commonest level of the whole box, and the contrast is stretched between it
    // and the box's extremes; which side of the background the text lies on is read from the rows
    // that hold some contrast. A flat row (the dark edge of a title bar, a band of its gradient) is
    // no text: the dark edge of a bar under light text would otherwise pass for the text's ink, and
    // the light letters would become background.
    std::array<std::uint32_t, 256> histogram{}, textHistogram{};
    std::uint32_t textCount = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = grey.row(y);
        const auto [rowDarkest, rowLightest] = std::minmax_element(row, row + grey.width);
        const bool flat = grey.width < 1 || *rowLightest - *rowDarkest < minimumTextContrast;
        for (int x = 0; x < grey.width; ++x) {
            histogram[row[x]] += 1;
            textHistogram[row[x]] += flat ? 0 : 1;
        }
        textCount += flat ? 0 : static_cast<std::uint32_t>(grey.width);
    }
    const std::uint32_t count = static_cast<std::uint32_t>(grey.width) * static_cast<std::uint32_t>(bottom - top);
    // The level below which `share` of the counted pixels lie.
    auto level = [](const std::array<std::uint32_t, 256>& counts, std::uint32_t total, double share) {
        std::uint32_t seen = 0;
        for (int value = 0; value < 256; ++value) {
            seen += counts[static_cast<std::size_t>(value)];
            if (seen > share * total)
                return value;
        }
        return 255;
    };
    // The background covers most of a line's box; a stray pixel of a neighbouring edge is not its ink.
    // Where one level fills a good part of the line's rows, it is the background: a selection's
    // highlight, flat, is narrower than the box, whose median then lies among its letters' levels. A
    // gradient has no such level: its median stands.
    const auto commonest = std::max_element(histogram.begin(), histogram.end());
    const int background = *commonest >= flatBackgroundShare * count ? static_cast<int>(commonest - histogram.begin())
                                                                     : level(histogram, count, 0.5);
    // The contrast is the ink's: a long run away from the background along a row, or a column away
    // from it through all the rows around the line, is an area or a border that the box takes in
    // (the desktop past a window's edge, a dark pane beside a table's header), not a stroke, and
    // would leave the letters grey.
    std::vector<bool> throughout(static_cast<std::size_t>(grey.width), true);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            if (sideOf(grey.row(y)[x], background) == 0)
                throughout[static_cast<std::size_t>(x)] = false;
    std::array<std::uint32_t, 256> strokeHistogram{};
    std::uint32_t strokeCount = 0;
    forEachStroke(grey, top, bottom, background, [&](int y, int from, int to, int) {
        for (int at = from; at < to; ++at)
            if (!throughout[static_cast<std::size_t>(at)])
                strokeHistogram[grey.row(y)[at]] += 1, ++strokeCount;
    });
    const bool anyStroke = strokeCount > 0;
    const int darkest =
        anyStroke ? std::min(level(strokeHistogram, strokeCount, 0.005), background) : level(histogram, count, 0.005);
    const int lightest =
        anyStroke ? std::max(level(strokeHistogram, strokeCount, 0.995), background) : level(histogram, count, 0.995);
    const bool anyText = textCount > 0;
    const int textDarkest = anyText ? level(textHistogram, textCount, 0.005) : darkest;
    const int textLightest = anyText ? level(textHistogram, textCount, 0.995) : lightest;
    const bool dark = background - textDarkest < textLightest - background ||
                      (onLightTextBar && grey.width >= shortestBarLine * (bottom - top) &&
                       holdsLightStrokes(grey, top, bottom, background));
    const int contrast = dark ? lightest - background : background - darkest;
    PixelImage normalized = PixelImage::blank(grey.width, grey.height, PixelImage::Format::grey8);
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* source = grey.row(y);
        std::uint8_t* target = normalized.row(y);
        for (int x = 0; x < grey.width; ++x) {
            if (contrast < minimumTextContrast) {
                target[x] = 255;
                continue;
            }
            const int distance = dark ? source[x] - background : background - source[x];
            target[x] = static_cast<std::uint8_t>(std::clamp(255 - distance * 255 / contrast, 0, 255));
        }
    }
    // Frame and pane borders: a column inked from the top of the rows around the line to their bottom
    // (no letter reaches into the lines above and below), or through the line's rows and all the
    // rows on one side of it, apart from the ink beside it (a table's rule from its top or bottom
    // edge, where the rows beyond lie outside the table); or a row inked across most of the line.
    std::vector<int> columnInk(static_cast<std::size_t>(grey.width), 0), lineInk(columnInk), aboveInk(columnInk),
        belowInk(columnInk);
    // A column is measured over the rows that are not rules: where the rows around a badge are inked
    // across (the page around it, made ink with the badge's light text), a letter's stroke would
    // otherwise pass for a column inked through them.
    std::vector<bool> ruledRow(static_cast<std::size_t>(grey.height), false);
    int unruledRows = 0;
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = normalized.row(y);
        const auto rowInk = std::count_if(row, row + grey.width, [](std::uint8_t v) { return v < normalizedInkLevel; });
        ruledRow[static_cast<std::size_t>(y)] = rowInk >= horizontalRuleShare * grey.width;
        unruledRows += ruledRow[static_cast<std::size_t>(y)] ? 0 : 1;
    }
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = normalized.row(y);
        std::vector<int>& part = y < top ? aboveInk : y < bottom ? lineInk : belowInk;
        const int column = ruledRow[static_cast<std::size_t>(y)] ? 0 : 1;
        for (int x = 0; x < grey.width; ++x)
            if (row[x] < normalizedInkLevel)
                columnInk[static_cast<std::size_t>(x)] += column, part[static_cast<std::size_t>(x)] += 1;
    }
    const bool hasContext = top > 0 && bottom < grey.height;
    // A rule from a table's edge stands apart from the letters beside it (a letter's stem does not).
    auto blankInLine = [&](int x) { return x < 0 || x >= grey.width || lineInk[static_cast<std::size_t>(x)] == 0; };
    auto isRule = [&](int x) {
        const std::size_t at = static_cast<std::size_t>(x);
        return hasContext &&
               ((unruledRows > 0 && columnInk[at] >= verticalRuleShare * unruledRows) ||
                (lineInk[at] == bottom - top && (aboveInk[at] == top || belowInk[at] == grey.height - bottom) &&
                 blankInLine(x - 2) && blankInLine(x + 2)));
    };
    // What lies beyond a rule near an end of the box is another cell's or pane's: the box reaches a
    // little past its text on either side.
    const int endReach = bottom - top;
    int clearLeft = 0, clearRight = grey.width;
    for (int x = 0; x < grey.width; ++x) {
        if (!isRule(x))
            continue;
        if (x < endReach)
            clearLeft = std::max(clearLeft, x);
        else if (x >= grey.width - endReach)
            clearRight = std::min(clearRight, x);
        for (int y = 0; y < grey.height; ++y)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < grey.width)
                    normalized.row(y)[x + dx] = 255;
    }
    for (int y = 0; y < grey.height; ++y) {
        std::fill(normalized.row(y), normalized.row(y) + clearLeft, std::uint8_t(255));
        std::fill(normalized.row(y) + clearRight, normalized.row(y) + grey.width, std::uint8_t(255));
    }
    // The outside of a rounded badge or button of light text that the box takes in at its corners, made
    // ink with the text: runs of ink from the ends of what is left of the box (its sides beyond the
    // badge went as rules), joined row by row to an area inked across the rows beyond the box (the
    // lighter page around the badge).
    const bool mayHaveCorners = dark && hasContext;
    int firstInked = grey.width, lastInked = -1;
    for (int y = 0; mayHaveCorners && y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            if (normalized.row(y)[x] < normalizedInkLevel)
                firstInked = std::min(firstInked, x), lastInked = std::max(lastInked, x);
    // `edgeRow`: the row just beyond the box, `step` the way into it. The badge's own edge may lie a
    // row or two beyond the box.
    bool clearedCorners = false;
    auto clearOutsideCorners = [&](int edgeRow, int step) {
        if (!mayHaveCorners)
            return;
        int areaRow = edgeRow;
        while (areaRow >= 0 && areaRow < grey.height && !ruledRow[static_cast<std::size_t>(areaRow)])
            areaRow -= step;
        if (areaRow < 0 || areaRow >= grey.height)
            return;
        for (int y = areaRow + step; y >= top - 1 && y <= bottom; y += step) {
            if (ruledRow[static_cast<std::size_t>(y)])
                continue;
            std::uint8_t* row = normalized.row(y);
            int left = firstInked, right = lastInked + 1;
            while (left < right && row[left] < normalizedInkLevel)
                ++left;
            while (right > left && row[right - 1] < normalizedInkLevel)
                --right;
            if (left == firstInked && right == lastInked + 1)
                break;
            // With the area's smoothed edge.
            while (left > firstInked && left < right && row[left] < areaEdgeLevel)
                ++left;
            while (right < lastInked + 1 && right > left && row[right - 1] < areaEdgeLevel)
                --right;
            std::fill(row + firstInked, row + left, std::uint8_t(255));
            std::fill(row + right, row + lastInked + 1, std::uint8_t(255));
            clearedCorners = true;
        }
    };
    clearOutsideCorners(top - 1, 1);
    clearOutsideCorners(bottom, -1);
    // The outline of a box round the line (an entry field, a button, a cell), rounded or square: ink
    // joined to a rule above the line and to one below it. No letter reaches both.
    const bool ruledAbove = std::any_of(ruledRow.begin(), ruledRow.begin() + top, [](bool ruled) { return ruled; });
    const bool ruledBelow = std::any_of(ruledRow.begin() + bottom, ruledRow.end(), [](bool ruled) { return ruled; });
    if (ruledAbove && ruledBelow)
        forEachInkPiece(normalized, normalizedInkLevel, PieceJoin::sidesAndCorners, [&](const std::vector<int>& piece) {
            bool above = false, below = false;
            for (int at : piece) {
                const int y = at / grey.width;
                above = above || (y < top && ruledRow[static_cast<std::size_t>(y)]);
                below = below || (y >= bottom && ruledRow[static_cast<std::size_t>(y)]);
            }
            if (above && below)
                for (int at : piece)
                    normalized.row(at / grey.width)[at % grey.width] = 255;
        });
    for (int y = 0; y < grey.height; ++y)
        if (ruledRow[static_cast<std::size_t>(y)])
            std::fill(normalized.row(y), normalized.row(y) + grey.width, std::uint8_t(255));
    // A neighbouring word's letter cut by an end of the box (a terminal's next column, a table's next
    // cell): ink from the box's first or last column on, narrower than the box reaches past its text,
    // and set apart from the rest of the line by about a terminal's empty cell at least (a letter of
    // the line's own first or last word, cut by a tight box, stands closer to the next).
    std::vector<bool> inkedInLine(static_cast<std::size_t>(grey.width), false);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < grey.width; ++x)
            if (normalized.row(y)[x] < normalizedInkLevel)
                inkedInLine[static_cast<std::size_t>(x)] = true;
    const int sliver = static_cast<int>(sliverShare * (bottom - top));
    const int wordGap = std::max(2, static_cast<int>(sliverGapShare * (bottom - top)));
    // The end of the ink run from `edge` on in `step`, when it is a sliver: else `edge`.
    auto sliverEnd = [&](int edge, int step) {
        int x = edge, blank = 0;
        while (x >= 0 && x < grey.width && inkedInLine[static_cast<std::size_t>(x)])
            x += step;
        const int end = x;
        for (; x >= 0 && x < grey.width && !inkedInLine[static_cast<std::size_t>(x)]; x += step)
            ++blank;
        const bool more = x >= 0 && x < grey.width;
        return std::abs(end - edge) <= sliver && blank >= wordGap && more ? end : edge;
    };
    const int leftEnd = sliverEnd(0, 1), rightEnd = sliverEnd(grey.width - 1, -1);
    for (int y = 0; y < grey.height; ++y) {
        std::fill(normalized.row(y), normalized.row(y) + leftEnd, std::uint8_t(255));
        std::fill(normalized.row(y) + rightEnd + 1, normalized.row(y) + grey.width, std::uint8_t(255));
    }

    // The neighbouring line's letters that reach into the box: ink beyond a blank row near the box's
    // edge that goes on into the rows beyond the edge. A letter of the line itself (a descender, an
    // accent) joins its body without a blank row between.
    std::vector<int> rowInk(static_cast<std::size_t>(grey.height), 0);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x)
            rowInk[static_cast<std::size_t>(y)] += normalized.row(y)[x] < normalizedInkLevel ? 1 : 0;
    auto inkAt = [&](int y) { return y >= 0 && y < grey.height && rowInk[static_cast<std::size_t>(y)] > 0; };
    const int reach = static_cast<int>((bottom - top) * neighbourReachShare);
    auto whitenRows = [&](int from, int to) {
        for (int y = from; y < to; ++y)
            std::fill(normalized.row(y), normalized.row(y) + grey.width, std::uint8_t(255));
    };
    if (inkAt(bottom - 1) && inkAt(bottom))
        for (int y = bottom - 2; y >= bottom - reach; --y)
            if (!inkAt(y)) {
                whitenRows(y, bottom);
                break;
            }
    if (inkAt(top) && inkAt(top - 1))
        for (int y = top + 1; y < top + reach; ++y)
            if (!inkAt(y)) {
                whitenRows(top, y);
                break;
            }

    PixelImage line = PixelImage::blank(grey.width, bottom - top, PixelImage::Format::grey8);
    for (int y = top; y < bottom; ++y)
        std::copy(normalized.row(y), normalized.row(y) + grey.width, line.row(y - top));
    if (clearedCorners)
        clearFaintMarks(line);
    return line;
}

void clearFaintMarks(PixelImage& line) {
    // Marks are joined across corners: a letter's smoothed edge is part of the letter.
    forEachInkPiece(line, faintMarkLevel, PieceJoin::sidesAndCorners, [&](const std::vector<int>& piece) {
        const bool inked = std::any_of(piece.begin(), piece.end(), [&](int at) {
            return line.row(at / line.width)[at % line.width] < normalizedInkLevel;
        });
        if (!inked)
            for (int at : piece)
                line.row(at / line.width)[at % line.width] = 255;
    });
}

} // namespace norvale
