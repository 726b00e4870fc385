// Columns of ink grouped into runs; the runs at the ends measured against the others. Rows of marks
// between blank rows measured for dots, and bands of rows at the ends for solid blocks.
#include "platform/textrecognition/LineEdgeRules.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace norvale {
namespace {

constexpr std::uint8_t darkBelow = 128;
constexpr double widestRuleShare = 0.2; // of the text's ink height
constexpr int widestThinRule = 2;       // pixels; a rule this wide counts whatever the text's height
constexpr double tallerThanText = 1.5;

// Inked columns that follow each other, with the rows their ink spans.
struct InkRun {
    int first = 0, last = 0;
    int top = 0, bottom = 0;
};

std::vector<InkRun> inkRuns(const PixelImage& line) {
    std::vector<InkRun> runs;
    bool open = false;
    for (int x = 0; x < line.width; ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < line.height; ++y) {
            if (line.row(y)[x] < darkBelow) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0) {
            open = false;
            continue;
        }
        if (!open) {
            runs.push_back({x, x, top, bottom});
            open = true;
            continue;
        }
        InkRun& run = runs.back();
        run.last = x;
        run.top = std::min(run.top, top);
        run.bottom = std::max(run.bottom, bottom);
    }
    return runs;
}

// The rows of the text's ink: those that runs wider than a thin rule span (all runs when none is).
struct TextRows {
    int top = 0, bottom = 0;
    int height() const { return bottom - top + 1; }
};

TextRows textInkRows(const std::vector<InkRun>& runs) {
    int top = -1, bottom = -1;
    for (bool anyWidth : {false, true}) {
        for (const InkRun& run : runs) {
            if (!anyWidth && run.last - run.first + 1 <= widestThinRule)
                continue;
            top = top < 0 ? run.top : std::min(top, run.top);
            bottom = std::max(bottom, run.bottom);
        }
        if (top >= 0)
            break;
    }
    return {top, bottom};
}

// A border crosses the line's box from edge to edge, past the text above and below; a thin letter
// ("l", "I", "!") stands on the baseline however far above the text's other letters it reaches.
bool isRule(const InkRun& run, const TextRows& text) {
    const int width = run.last - run.first + 1;
    const int height = run.bottom - run.top + 1;
    return width <= std::max(double(widestThinRule), widestRuleShare * text.height()) &&
           height >= tallerThanText * text.height() && run.top < text.top && run.bottom > text.bottom;
}

// A field's frame, its corner at an end of the line (the focus ring of an entry beside its label), with
// what lies inside it (a caret): a thin upright edge on the text's side that crosses the box as a
// border does, a field that is mostly blank beside the text's rows, and a horizontal edge along a row
// above or below the text that runs across the field (all of it but a rounded corner). A dark theme's
// ring breaks at its rounded corner, so the frame may be several runs.
constexpr double frameEdgeShare = 0.8; // of the field's columns past its corner, inked along one row
constexpr double cornerShare = 0.3;    // of the text's height: the columns a rounded corner takes
constexpr double mostInsideInk = 0.5;  // of the field beside the text's rows
constexpr double frameClearance = 0.3; // of the text's height: the least blank between the text and an edge
constexpr std::size_t mostFrameRuns = 3;

// The columns [first, last] that may hold a frame's corner; its upright edge is on the `textSide`
// column's side.
struct FrameSpan {
    int first = 0, last = 0;
    int textSide = 0;
};

bool isFrameCorner(const PixelImage& line, const FrameSpan& span, const TextRows& text) {
    const int width = span.last - span.first + 1;
    const int widest = static_cast<int>(std::max(double(widestThinRule), widestRuleShare * text.height()));
    if (width <= widest || text.top < 0)
        return false;
    // The upright edge: the first column from the text's side whose ink crosses the box in one stroke.
    const int step = span.textSide == span.first ? 1 : -1;
    bool upright = false;
    for (int k = 0, x = span.textSide; k < widest && !upright; ++k, x += step) {
        for (int y = 0; y < line.height && !upright;) {
            if (line.row(y)[x] >= darkBelow) {
                ++y;
                continue;
            }
            const int top = y;
            while (y < line.height && line.row(y)[x] < darkBelow)
                ++y;
            upright = y - top >= tallerThanText * text.height() && top < text.top && y - 1 > text.bottom;
        }
    }
    if (!upright)
        return false;
    // A frame is hollow: beside the text, inside the edges, the field is mostly blank (a solid icon
    // is not).
    const int insideFirst = step > 0 ? span.first + widest : span.first;
    const int insideLast = step > 0 ? span.last : span.last - widest;
    long inside = 0, inkedInside = 0;
    for (int y = text.top; y <= text.bottom; ++y)
        for (int x = insideFirst; x <= insideLast; ++x, ++inside)
            inkedInside += line.row(y)[x] < darkBelow;
    if (inside == 0 || double(inkedInside) > mostInsideInk * double(inside))
        return false;
    // The edge along the field runs unbroken to the far end of the span (the box cuts the field), clear
    // of the text: a field holds its text with room around it, where the bar at the foot of a Hangul
    // syllable ("도" after "지") lies right below the syllable before it.
    const double corner = std::max(double(widestThinRule), cornerShare * text.height());
    const double clearance = frameClearance * text.height();
    for (int y = 0; y < line.height; ++y) {
        if (y > text.top - clearance && y < text.bottom + clearance)
            continue;
        const std::uint8_t* row = line.row(y);
        int edge = 0;
        for (int x = step > 0 ? span.last : span.first; x >= span.first && x <= span.last && row[x] < darkBelow;
             x -= step)
            ++edge;
        if (edge >= frameEdgeShare * (width - corner))
            return true;
    }
    return false;
}

// Paints the run's columns white, with the blank column on either side (its anti-aliasing).
void whiten(PixelImage& line, const InkRun& run) {
    const int left = std::max(0, run.first - 1), right = std::min(line.width - 1, run.last + 1);
    for (int y = 0; y < line.height; ++y)
        std::fill(line.row(y) + left, line.row(y) + right + 1, std::uint8_t(255));
}

// A dotted row: marks lighter than this, at most longestDot columns each and as far apart, at least
// fewestDots of them along dottedRowShare of the line or more.
constexpr std::uint8_t markBelow = 240;
constexpr int longestDot = 3;
constexpr int fewestDots = 8;
constexpr double dottedRowShare = 0.6;

// The longest stretch of the row, in columns, made of short marks close together.
int dottedLength(const PixelImage& line, int y) {
    const std::uint8_t* row = line.row(y);
    int start = -1, dots = 0, last = -1, longest = 0;
    for (int x = 0; x < line.width;) {
        if (row[x] >= markBelow) {
            ++x;
            continue;
        }
        const int from = x;
        while (x < line.width && row[x] < markBelow)
            ++x;
        if (x - from > longestDot) {
            start = -1;
        } else {
            if (start < 0 || from - last - 1 > longestDot)
                start = from, dots = 0;
            if (++dots >= fewestDots)
                longest = std::max(longest, x - start);
        }
        last = x - 1;
    }
    return longest;
}

// A band of rows at the top or bottom of a line image, set apart from the text by blank rows, is the
// edge of an area when it is at least edgeAreaHeight of the text's height, edgeAreaWidth text heights
// wide and inked over solidShare of its bounding box. Letters are never so solid; an underscore is
// lower.
constexpr double edgeAreaHeight = 0.2;
constexpr double edgeAreaWidth = 1.5;
constexpr double solidShare = 0.8;

struct RowBand {
    int top = 0, bottom = 0; // rows [top, bottom)
};

// The bands of rows holding a pixel darker than `below`, between rows that hold none.
std::vector<RowBand> rowBands(const PixelImage& line, std::uint8_t below) {
    std::vector<RowBand> bands;
    for (int y = 0; y < line.height; ++y) {
        if (std::none_of(line.row(y), line.row(y) + line.width, [&](std::uint8_t v) { return v < below; }))
            continue;
        if (bands.empty() || bands.back().bottom < y)
            bands.push_back({y, y + 1});
        else
            bands.back().bottom = y + 1;
    }
    return bands;
}

// Paints the band's rows white.
void whitenBand(PixelImage& line, const RowBand& band) {
    for (int y = band.top; y < band.bottom; ++y)
        std::fill(line.row(y), line.row(y) + line.width, std::uint8_t(255));
}

} // namespace

int whitenEdgeRules(PixelImage& line) {
    if (line.format != PixelImage::Format::grey8 || !line.isValid())
        return 0;
    const std::vector<InkRun> runs = inkRuns(line);
    if (runs.size() < 2)
        return 0;
    std::size_t first = 0, end = runs.size();
    // A frame's corner at an end goes first: its edges are no text, and the text's rows are those of
    // the other runs.
    for (std::size_t from = end - 1; from > 0 && end - from <= mostFrameRuns; --from)
        if (isFrameCorner(line, {runs[from].first, runs[end - 1].last, runs[from].first},
                          textInkRows({runs.begin(), runs.begin() + from}))) {
            while (end > from)
                whiten(line, runs[--end]);
            break;
        }
    for (std::size_t to = first + 1; to < end && to <= mostFrameRuns; ++to)
        if (isFrameCorner(line, {runs[0].first, runs[to - 1].last, runs[to - 1].last},
                          textInkRows({runs.begin() + to, runs.begin() + end}))) {
            while (first < to)
                whiten(line, runs[first++]);
            break;
        }
    const TextRows text = textInkRows({runs.begin() + first, runs.begin() + end});
    while (end - first >= 2 && isRule(runs[first], text))
        whiten(line, runs[first++]);
    while (end - first >= 2 && isRule(runs[end - 1], text))
        whiten(line, runs[--end]);
    return static_cast<int>(first + (runs.size() - end));
}

int whitenDottedRows(PixelImage& line) {
    if (line.format != PixelImage::Format::grey8 || !line.isValid())
        return 0;
    int whitened = 0;
    for (const RowBand& band : rowBands(line, markBelow)) {
        bool dotted = band.bottom - band.top <= 2;
        for (int y = band.top; y < band.bottom && dotted; ++y)
            dotted = dottedLength(line, y) >= dottedRowShare * line.width;
        if (dotted) {
            whitenBand(line, band);
            ++whitened;
        }
    }
    return whitened;
}

int whitenEdgeAreas(PixelImage& line) {
    if (line.format != PixelImage::Format::grey8 || !line.isValid())
        return 0;
    const std::vector<RowBand> bands = rowBands(line, darkBelow);
    if (bands.size() < 2)
        return 0;
    int textHeight = 0;
    for (const RowBand& band : bands)
        textHeight = std::max(textHeight, band.bottom - band.top);
    auto isArea = [&](const RowBand& band) {
        const int height = band.bottom - band.top;
        if (height == textHeight || height < edgeAreaHeight * textHeight)
            return false;
        int left = line.width, right = -1, inked = 0;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = 0; x < line.width; ++x)
                if (line.row(y)[x] < darkBelow)
                    left = std::min(left, x), right = std::max(right, x), ++inked;
        const int width = right - left + 1;
        return width >= edgeAreaWidth * textHeight && inked >= solidShare * width * height;
    };
    std::size_t first = 0, end = bands.size();
    while (end - first >= 2 && isArea(bands[first]))
        whitenBand(line, bands[first++]);
    while (end - first >= 2 && isArea(bands[end - 1]))
        whitenBand(line, bands[--end]);
    return static_cast<int>(first + (bands.size() - end));
}

} // namespace norvale
