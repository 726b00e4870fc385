// Layout analysis only: blocks, lines and words, lines split where their words stand far apart.
#include "platform/textrecognition/TesseractLineFinder.h"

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

// Ink is what the normalised page shows darker than this.
constexpr int inkLevel = 160;

// A box more than this many typical line heights tall may hold several lines that layout analysis
// joined; it is cut at the rows without ink.
constexpr double stackedLinesHeight = 1.6;

bool rowHasInk(const PixelImage& page, int y, int left, int right) {
    const std::uint8_t* row = page.row(y);
    for (int x = left; x < right; ++x)
        if (row[x] < inkLevel)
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

// Lines of `lines` that stand several text lines tall, cut into single lines.
std::vector<FoundLine> splitStackedLines(const PixelImage& page, std::vector<FoundLine> lines) {
    if (lines.empty())
        return lines;
    std::vector<double> heights;
    for (const FoundLine& line : lines)
        heights.push_back(line.box.height);
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    double typical = heights[heights.size() / 2];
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

} // namespace

TesseractLineFinder::TesseractLineFinder() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
    api_->SetVariable("debug_file", "/dev/null");
    // Layout analysis needs no language data beyond the smallest set that initialises.
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw TextRecognitionError("The text recogniser could not load its language data (eng).");
    api_->SetVariable("debug_file", "/dev/null");
    api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TesseractLineFinder::~TesseractLineFinder() {
    api_->End();
}

std::vector<std::string> TesseractLineFinder::availableModels() {
    std::vector<std::string> models;
    api_->GetAvailableLanguagesAsVector(&models);
    return models;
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
    lines = splitStackedLines(page, std::move(lines));
    // A box around other lines is a frame or a panel that layout analysis took for text as well.
    std::vector<FoundLine> kept;
    for (const FoundLine& line : lines) {
        bool holdsAnother = std::any_of(lines.begin(), lines.end(), [&](const FoundLine& other) {
            return &other != &line && other.box.height < line.box.height && other.box.midX() > line.box.minX() &&
                   other.box.midX() < line.box.maxX() && other.box.midY() > line.box.minY() &&
                   other.box.midY() < line.box.maxY();
        });
        if (!holdsAnother)
            kept.push_back(line);
    }
    return kept;
}

} // namespace norvale
