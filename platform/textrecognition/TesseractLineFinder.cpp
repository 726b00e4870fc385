// Layout analysis only: blocks, lines and words, lines split where their words stand far apart.
#include "platform/textrecognition/TesseractLineFinder.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"
#include "platform/textrecognition/TesseractDebugOutput.h"

#include <tesseract/baseapi.h>
#include <tesseract/pageiterator.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace norvale {
namespace {

// The resolution Tesseract's page layout assumes. It removes straight strokes longer than a quarter
// of an inch as ruling lines: at the screen's true 96 dpi that eats the boxy strokes of CJK glyphs
// from about 24 px up (园, 国, 图), and it sets small UI text next to large text aside as a picture.
constexpr int sourceResolution = 300;

// Words further apart than this many line heights belong to different columns or table cells.
constexpr double columnGapInLineHeights = 2.0;

// Lines lower or narrower than this many pixels are rules, borders or noise, not text.
constexpr int minimumLinePixels = 4;

// Ink that no found line covers becomes a line of its own only from this many typical line heights up.
constexpr double smallestLoneInk = 0.5;

// A box more than this many typical line heights tall may hold several lines that layout analysis
// joined; it is cut at the rows without ink.
constexpr double stackedLinesHeight = 1.6;

bool rowHasInk(const PixelImage& page, int y, int left, int right) {
    const std::uint8_t* row = page.row(y);
    for (int x = left; x < right; ++x)
        if (row[x] < normalizedInkLevel)
            return true;
    return false;
}

// The rows of `line` that hold ink, as bands separated by empty rows; bands lower than `smallest`
// (dots, accents, underlines) join the band next to them.
std::vector<FoundLine> splitAtEmptyRows(const PixelImage& page, const FoundLine& line, double smallest) {
    int left = int(line.box.minX()), right = int(line.box.maxX());
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = int(line.box.minY()); y <= int(line.box.maxY()); ++y) {
        bool ink = y < int(line.box.maxY()) && rowHasInk(page, y, left, right);
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands.push_back({start, y});
            start = -1;
        }
    }
    std::vector<std::pair<int, int>> joined;
    for (const auto& band : bands) {
        if (!joined.empty() &&
            (band.second - band.first < smallest || joined.back().second - joined.back().first < smallest))
            joined.back().second = band.second;
        else
            joined.push_back(band);
    }
    if (joined.size() < 2)
        return {line};
    std::vector<FoundLine> pieces;
    for (const auto& [top, bottom] : joined) {
        FoundLine piece;
        piece.box = {line.box.minX(), double(top), line.box.width, double(bottom - top)};
        pieces.push_back(piece);
    }
    return pieces;
}

// The median height of the lines; a small text height when there are none.
double typicalLineHeight(const std::vector<FoundLine>& lines) {
    if (lines.empty())
        return 14;
    std::vector<double> heights;
    for (const FoundLine& line : lines)
        heights.push_back(line.box.height);
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// Lines of `lines` that stand several text lines tall, cut into single lines.
std::vector<FoundLine> splitStackedLines(const PixelImage& page, std::vector<FoundLine> lines) {
    if (lines.empty())
        return lines;
    double typical = typicalLineHeight(lines);
    std::vector<FoundLine> result;
    for (const FoundLine& line : lines) {
        if (line.box.height <= stackedLinesHeight * typical) {
            result.push_back(line);
            continue;
        }
        for (FoundLine& piece : splitAtEmptyRows(page, line, typical * 0.5))
            result.push_back(piece);
    }
    return result;
}

// Ink that no found line covers, gathered into line boxes: layout analysis now and then passes over a
// whole line of an ordinary window, or the first words of one. Ink runs on a row closer than `gap`
// join, so that the letters and words of a line form one component. A component on the row of a
// found line and close to it widens that line; any other of text size becomes a line of its own.
void recoverUncoveredInk(const PixelImage& page, std::vector<FoundLine>& lines, double typicalHeight) {
    const int width = page.width, height = page.height;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = page.row(y);
        for (int x = 0; x < width; ++x)
            ink[static_cast<std::size_t>(y) * width + x] = row[x] < normalizedInkLevel;
    }
    for (const FoundLine& line : lines)
        for (int y = std::max(0, int(line.box.minY()) - 1); y < std::min(height, int(line.box.maxY()) + 1); ++y)
            for (int x = std::max(0, int(line.box.minX()) - 1); x < std::min(width, int(line.box.maxX()) + 1); ++x)
                ink[static_cast<std::size_t>(y) * width + x] = 0;
    // Window borders, scroll bar edges and rules touch the text beside them (a terminal's first column
    // sits on its window's edge): solid runs far longer than a glyph are no text and are taken out.
    const int longestVertical = static_cast<int>(typicalHeight * 2.5);
    const int longestHorizontal = static_cast<int>(typicalHeight * 6);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height;) {
            int end = y;
            while (end < height && ink[static_cast<std::size_t>(end) * width + x])
                ++end;
            if (end - y > longestVertical)
                for (int r = y; r < end; ++r)
                    ink[static_cast<std::size_t>(r) * width + x] = 0;
            y = end + 1;
        }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = ink.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width;) {
            int end = x;
            while (end < width && row[end])
                ++end;
            if (end - x > longestHorizontal)
                std::fill(row + x, row + end, std::uint8_t(0));
            x = end + 1;
        }
    }
    const int gap = std::max(4, static_cast<int>(typicalHeight * 0.8));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = ink.data() + static_cast<std::size_t>(y) * width;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            if (!row[x])
                continue;
            if (last >= 0 && x - last > 1 && x - last <= gap)
                std::fill(row + last + 1, row + x, std::uint8_t(2));
            last = x;
        }
    }
    // Components by flood fill; each pixel is visited once.
    std::vector<int> stack;
    const std::size_t originalCount = lines.size();
    for (int start = 0; start < width * height; ++start) {
        if (!ink[static_cast<std::size_t>(start)])
            continue;
        int left = width, top = height, right = -1, bottom = -1, inkPixels = 0;
        stack.push_back(start);
        ink[static_cast<std::size_t>(start)] = 0;
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            int x = at % width, y = at / width;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            ++inkPixels;
            auto visit = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    return;
                std::uint8_t& cell = ink[static_cast<std::size_t>(ny) * width + nx];
                if (cell) {
                    cell = 0;
                    stack.push_back(ny * width + nx);
                }
            };
            visit(x - 1, y), visit(x + 1, y), visit(x, y - 1), visit(x, y + 1);
        }
        Rect box{double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
        if (box.height < minimumLinePixels || box.width < minimumLinePixels || box.height > 2.5 * typicalHeight ||
            box.height > 1.5 * box.width)
            continue;
        bool joined = false;
        for (std::size_t i = 0; i < originalCount && !joined; ++i) {
            Rect& found = lines[i].box;
            double overlap = std::min(found.maxY(), box.maxY()) - std::max(found.minY(), box.minY());
            double apart = std::max(found.minX() - box.maxX(), box.minX() - found.maxX());
            if (overlap > 0.5 * std::min(found.height, box.height) && apart < columnGapInLineHeights * found.height) {
                double l = std::min(found.minX(), box.minX()), t = std::min(found.minY(), box.minY());
                found = {l, t, std::max(found.maxX(), box.maxX()) - l, std::max(found.maxY(), box.maxY()) - t};
                joined = true;
            }
        }
        // Alone, ink lower than half a text line is a dot, a rule's end or a piece of an icon: the
        // recogniser reads such specks, scaled up, as letters.
        if (!joined && box.height >= smallestLoneInk * typicalHeight)
            lines.push_back({box, false, {}, {}});
    }
}

} // namespace

TesseractLineFinder::TesseractLineFinder() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
    silenceTesseractDebugOutput();
    // Layout analysis needs no language data beyond the smallest set that initialises.
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw TextRecognitionError("The text recogniser could not load its language data (eng).");
    api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TesseractLineFinder::~TesseractLineFinder() {
    api_->End();
}

std::vector<FoundLine> TesseractLineFinder::findLines(const PixelImage& page) {
    std::vector<FoundLine> lines;
    api_->SetImage(page.bytes.data(), page.width, page.height, 1, static_cast<int>(page.bytesPerRow));
    api_->SetSourceResolution(sourceResolution);
    std::unique_ptr<tesseract::PageIterator> it(api_->AnalyseLayout());
    if (!it) {
        api_->Clear();
        return lines;
    }
    // Each line's box is the union of its words' boxes, cut where a gap between words is a column gap.
    struct Box {
        int left, top, right, bottom;
    };
    bool hasBaseline = false;
    Point baselineStart, baselineEnd;
    auto flush = [&](const Box& box) {
        if (box.right - box.left >= minimumLinePixels && box.bottom - box.top >= minimumLinePixels)
            lines.push_back(
                {{double(box.left), double(box.top), double(box.right - box.left), double(box.bottom - box.top)},
                 hasBaseline,
                 baselineStart,
                 baselineEnd});
    };
    bool open = false;
    Box line{};
    int lineHeight = 0;
    it->Begin();
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            if (open)
                flush(line);
            open = false;
            int l, t, r, b;
            lineHeight = it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b) ? b - t : 0;
            int x1, y1, x2, y2;
            hasBaseline = it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) && x2 != x1;
            baselineStart = {double(x1), double(y1)}, baselineEnd = {double(x2), double(y2)};
        }
        Box word{};
        if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom))
            continue;
        if (open && word.left - line.right > columnGapInLineHeights * lineHeight) {
            flush(line);
            open = false;
        }
        if (!open) {
            line = word;
            open = true;
        } else {
            line.left = std::min(line.left, word.left), line.top = std::min(line.top, word.top);
            line.right = std::max(line.right, word.right), line.bottom = std::max(line.bottom, word.bottom);
        }
    } while (it->Next(tesseract::RIL_WORD));
    if (open)
        flush(line);
    api_->Clear();
    // Upright boxes are borders, scroll bars and icons, not horizontal text.
    std::erase_if(lines, [](const FoundLine& found) { return found.box.height > 1.5 * found.box.width; });
    // A box around text lines much lower than itself is a frame or a panel that layout analysis took for
    // text as well; a piece inside a line (a full stop set apart) is read with that line.
    auto inside = [](const Rect& inner, const Rect& outer) {
        return inner.midX() > outer.minX() && inner.midX() < outer.maxX() && inner.midY() > outer.minY() &&
               inner.midY() < outer.maxY();
    };
    auto isFrame = [&](const FoundLine& line) {
        return std::any_of(lines.begin(), lines.end(), [&](const FoundLine& other) {
            return &other != &line && other.box.width >= 3 * other.box.height && inside(other.box, line.box) &&
                   line.box.height >= 1.5 * other.box.height;
        });
    };
    std::vector<FoundLine> unframed;
    for (const FoundLine& line : lines)
        if (!isFrame(line))
            unframed.push_back(line);
    std::vector<FoundLine> kept;
    for (const FoundLine& line : unframed) {
        bool piece = std::any_of(unframed.begin(), unframed.end(), [&](const FoundLine& other) {
            return &other != &line && inside(line.box, other.box) && other.box.height > line.box.height &&
                   other.box.width > line.box.width;
        });
        if (!piece)
            kept.push_back(line);
    }
    // Then boxes of several lines that hold no found line are cut into lines, and ink that no line
    // covers is gathered.
    kept = splitStackedLines(page, std::move(kept));
    recoverUncoveredInk(page, kept, typicalLineHeight(kept));
    return kept;
}

} // namespace norvale
