// The recogniser's network, input preparation and decoding.
#include "platform/textlines/TextLineRecognizer.h"

#include "platform/textlines/EllipsisDots.h"
#include "platform/textlines/IconReadings.h"
#include "platform/textlines/ImageMatrix.h"
#include "platform/textlines/LatinPunctuation.h"
#include "platform/textlines/LetterCase.h"
#include "platform/textlines/ModelNetwork.h"
#include "platform/textlines/ZerosInWords.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvale {

namespace {

// The pixels of the line that hold ink: those that differ clearly from the line's background, taken
// as its median grey (text covers the smaller part of a line box, on light and dark alike).
cv::Mat inkMask(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    if (grey.empty())
        return grey;
    std::vector<std::uint8_t> values(grey.begin<std::uint8_t>(), grey.end<std::uint8_t>());
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const int background = values[values.size() / 2];
    constexpr int contrast = 48;
    cv::Mat difference, mask;
    cv::absdiff(grey, cv::Scalar(background), difference);
    cv::compare(difference, cv::Scalar(contrast), mask, cv::CMP_GT);
    return mask;
}

// Columns of the line that hold ink, with their highest and lowest inked rows.
InkProfile inkProfile(const cv::Mat& mask) {
    InkProfile profile;
    if (mask.empty())
        return profile;
    profile.inked.assign(static_cast<std::size_t>(mask.cols), false);
    profile.top.assign(static_cast<std::size_t>(mask.cols), -1);
    profile.bottom.assign(static_cast<std::size_t>(mask.cols), -1);
    int top = mask.rows, bottom = -1;
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (row[x] != 0) {
                const auto column = static_cast<std::size_t>(x);
                profile.inked[column] = true;
                if (profile.top[column] < 0)
                    profile.top[column] = y;
                profile.bottom[column] = y;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    profile.inkHeight = bottom >= top ? bottom - top + 1 : 0;
    return profile;
}

// The connected pieces of ink of the line.
std::vector<InkBlob> inkBlobs(const cv::Mat& mask) {
    std::vector<InkBlob> blobs;
    if (mask.empty())
        return blobs;
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    for (int label = 1; label < count; ++label) {
        const int* stat = stats.ptr<int>(label);
        blobs.push_back({stat[cv::CC_STAT_LEFT], stat[cv::CC_STAT_LEFT] + stat[cv::CC_STAT_WIDTH] - 1,
                         stat[cv::CC_STAT_TOP], stat[cv::CC_STAT_TOP] + stat[cv::CC_STAT_HEIGHT] - 1});
    }
    return blobs;
}

// An icon before a label or an arrow after it is ink beside the text that the model reads as no
// character, or as one: a mark at an end of the line at most this many text heights wide, with a
// blank run of at least markGap text heights between it and the rest of the line.
constexpr double markWidth = 2.0;
constexpr double markGap = 0.5;
// A row of at least buttonRow marks at the line's right end, each about a square of the text's height
// (its sides squareShortest to squareLongest text heights), is a window's buttons.
constexpr int buttonRow = 3;
constexpr double squareShortest = 0.75;
constexpr double squareLongest = 1.5;
// The buttons of a row stand at least this many text heights apart, their tops and bottoms differ by
// no more than alikeButtons text heights, and their widths by no more than alikeButtonWidths (a close
// button may be drawn a little wider).
constexpr double buttonGap = 0.2;
constexpr double alikeButtons = 0.05;
constexpr double alikeButtonWidths = 0.15;

// The first and last inked columns of a line's text (first > last: none).
struct TextColumns {
    int first = 0, last = -1;
    bool buttonsAfter = false; // a window's buttons (see buttonRow) follow the text past `last`
    bool buttonsAlone = false; // the line is a window's buttons and nothing else
};

// The inked columns of a line's text, from its first inked column to its last, less a mark set apart at
// either end (see markWidth) that the model read as no character, or as one character that reads like
// an icon beside other characters, none of them CJK; that character is taken out of `placed`.
TextColumns textColumns(const InkProfile& ink, std::vector<PlacedCharacter>& placed) {
    const int width = static_cast<int>(ink.inked.size());
    auto inked = [&](int x) { return ink.inked[static_cast<std::size_t>(x)]; };
    TextColumns text;
    while (text.first < width && !inked(text.first))
        ++text.first;
    text.last = width - 1;
    while (text.last >= 0 && !inked(text.last))
        --text.last;
    // The characters that are not spaces.
    auto nonSpaces = [&placed] {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (placed[i].text != " ")
                indices.push_back(i);
        return indices;
    };
    std::vector<std::size_t> read = nonSpaces();
    if (text.first > text.last || ink.top.size() != ink.inked.size())
        return text;
    // The text's own ink height: over the columns of the characters between the first and the last
    // when there are such, since a mark read as a character may be taller than the text; over all
    // the ink when nothing was read under them (a window's buttons alone, see pastButtonRow).
    const bool inner = read.size() >= 3;
    int top = std::numeric_limits<int>::max(), bottom = -1;
    auto measure = [&](double from, double to) {
        for (int x = std::max(0, int(from)); x < std::min(width, int(std::ceil(to))); ++x)
            if (inked(x)) {
                top = std::min(top, ink.top[static_cast<std::size_t>(x)]);
                bottom = std::max(bottom, ink.bottom[static_cast<std::size_t>(x)]);
            }
    };
    if (!read.empty())
        measure(placed[read[inner ? 1 : 0]].left, placed[read[inner ? read.size() - 2 : read.size() - 1]].right);
    // A character placed between the marks it was read from (a window's buttons read as one letter).
    if (bottom < top)
        measure(text.first, text.last + 1);
    const int gap = static_cast<int>(std::ceil(markGap * (bottom - top + 1)));
    const int widest = static_cast<int>(markWidth * (bottom - top + 1));
    // The mark that starts at column `edge` and runs in `step` up to its first blank run of `gap`
    // columns: the text's first inked column past it, or `edge` itself when it is no mark to leave out.
    auto pastMark = [&](int edge, int step) {
        int x = edge, blank = 0;
        for (; x >= 0 && x < width && blank < gap; x += step)
            blank = inked(x) ? 0 : blank + 1;
        const int markEnd = x - step * (blank + 1); // the mark's inked column nearest the text
        while (x >= 0 && x < width && !inked(x))
            x += step;
        if (blank < gap || std::abs(markEnd - edge) + 1 > widest || x < 0 || x >= width)
            return edge;
        const double low = std::min(edge, markEnd), high = std::max(edge, markEnd) + 1;
        std::vector<std::size_t> inMark;
        for (std::size_t i : read) {
            const double centre = (placed[i].left + placed[i].right) / 2;
            if (centre >= low && centre < high)
                inMark.push_back(i);
        }
        if (inMark.empty())
            return x;
        // A character alone is the text, whatever it reads as.
        if (inMark.size() > 1 || read.size() < 2 || !readsLikeAnIcon(placed[inMark.front()].text))
            return edge;
        for (std::size_t i : read)
            if (i != inMark.front() && isCjkCharacter(placed[i].text))
                return edge;
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(inMark.front()));
        read = nonSpaces();
        return x;
    };
    // A row of square marks at the line's right end, each set apart and about as wide and tall as the
    // text is high, each read as at most one character and none of them CJK: a window's buttons
    // beside its title (minimise, maximise, close), each drawn on its own face. Returns the text's
    // last inked column before them and sets text.buttonsAfter, or returns `edge` when there is no
    // such row of at least buttonRow marks.
    auto pastButtonRow = [&](int edge) {
        const int textHeight = bottom - top + 1;
        struct Mark {
            int width, top, bottom;
        };
        auto markOver = [&](int from, int to) {
            Mark mark{to - from + 1, std::numeric_limits<int>::max(), -1};
            for (int x = from; x <= to; ++x)
                if (inked(x)) {
                    mark.top = std::min(mark.top, ink.top[static_cast<std::size_t>(x)]);
                    mark.bottom = std::max(mark.bottom, ink.bottom[static_cast<std::size_t>(x)]);
                }
            return mark;
        };
        auto isSquare = [&](const Mark& mark) {
            return mark.width >= squareShortest * textHeight && mark.width <= squareLongest * textHeight &&
                   mark.bottom - mark.top + 1 >= squareShortest * textHeight;
        };
        const int apart = std::max(2, static_cast<int>(std::ceil(buttonGap * textHeight)));
        std::vector<Mark> row;
        int rowFirst = edge + 1; // the row's first inked column
        for (int x = edge; x >= 0;) {
            int blank = 0, y = x;
            for (; y >= 0 && blank < apart; --y)
                blank = inked(y) ? 0 : blank + 1;
            const int first = y + blank + 1;
            const Mark mark = markOver(first, x);
            if (blank < apart || !isSquare(mark))
                break;
            row.push_back(mark);
            rowFirst = first;
            while (y >= 0 && !inked(y))
                --y;
            x = y;
        }
        const int marks = static_cast<int>(row.size());
        if (marks < buttonRow)
            return edge;
        int textEnd = rowFirst - 1;
        while (textEnd >= 0 && !inked(textEnd))
            --textEnd;
        // The characters read over the row (the recogniser places characters near a long gap loosely):
        // no more than one a button.
        const double rowStart = (textEnd + rowFirst) / 2.0;
        std::size_t overRow = 0;
        bool cjkOverRow = false;
        for (std::size_t i : read) {
            if ((placed[i].left + placed[i].right) / 2 < rowStart)
                continue;
            cjkOverRow = cjkOverRow || isCjkCharacter(placed[i].text);
            ++overRow;
        }
        if (overRow > static_cast<std::size_t>(marks))
            return edge;
        // A window's buttons are faces of one size in one row, unlike the letters of a word, whether the
        // recogniser read them (a maximise button reads as "回") or not (kana, "れました" after a word).
        const bool alike = std::all_of(row.begin(), row.end(), [&](const Mark& mark) {
            return std::abs(mark.width - row.front().width) <= alikeButtonWidths * textHeight &&
                   std::abs(mark.top - row.front().top) <= alikeButtons * textHeight &&
                   std::abs(mark.bottom - row.front().bottom) <= alikeButtons * textHeight;
        });
        // The buttons of a window whose title the detector found apart from them.
        if (textEnd < 0) {
            text.buttonsAlone = alike;
            return edge;
        }
        // Beside a title, none of them CJK and some characters before them.
        if (!alike || cjkOverRow || overRow == read.size())
            return edge;
        text.buttonsAfter = true;
        return textEnd;
    };
    if (read.empty()) {
        pastButtonRow(text.last);
        return text;
    }
    text.first = pastMark(text.first, 1);
    const int beforeButtons = pastButtonRow(text.last);
    text.last = text.buttonsAfter ? beforeButtons : pastMark(text.last, -1);
    return text;
}

// The share of the text's inked columns (see textColumns) that lie between the first and last
// character read from one piece (spans: from each piece's first character's left to its last one's
// right). Taken per piece, so that stray marks read at the ends of pieces do not span a line in a
// script the model does not know.
float inkCoverage(const InkProfile& ink, const TextColumns& text, const std::vector<std::pair<double, double>>& spans) {
    std::size_t inked = 0, covered = 0;
    for (int x = text.first; x <= text.last; ++x) {
        if (!ink.inked[static_cast<std::size_t>(x)])
            continue;
        ++inked;
        if (std::any_of(spans.begin(), spans.end(),
                        [&](const auto& span) { return double(x) >= span.first && double(x) < span.second; }))
            ++covered;
    }
    return inked == 0 ? 0.f : static_cast<float>(double(covered) / double(inked));
}

// The height of the ink in the text's columns alone: an icon or the edge of a panel set apart at an end
// of the line (see textColumns) can stand taller than the text.
double textInkHeight(const InkProfile& ink, const TextColumns& text) {
    int top = std::numeric_limits<int>::max(), bottom = -1;
    for (int x = std::max(0, text.first); x <= text.last && x < static_cast<int>(ink.inked.size()); ++x) {
        const auto column = static_cast<std::size_t>(x);
        if (ink.inked[column] && column < ink.top.size()) {
            top = std::min(top, ink.top[column]);
            bottom = std::max(bottom, ink.bottom[column]);
        }
    }
    return bottom >= top ? bottom - top + 1 : ink.inkHeight;
}

// The stretches of the text's ink, first and last column, where the recogniser placed no character
// between the first character it read and the last: runs of inked columns with no character's centre
// in them or in the narrow gaps beside them, joined across blank runs narrower than unreadJoiningGap
// ink heights (the parts of one glyph). A glyph of a script the model does not know, between
// characters it read ("12월 13일" read as "1213"), leaves one about as long as it is high.
constexpr double unreadJoiningGap = 0.2;
// An unread stretch at an end of the line reaches no further than this share of the read text's
// height above or below it: a CJK character after digits does by a fifth or so, an icon further.
constexpr double unreadEndReach = 0.25;

std::vector<std::pair<int, int>> unreadStretches(const InkProfile& ink, const TextColumns& text,
                                                 const std::vector<PlacedCharacter>& placed) {
    std::vector<std::pair<int, int>> stretches;
    if (text.last < text.first || ink.inkHeight <= 0 || placed.empty())
        return stretches;
    const int joining = static_cast<int>(std::ceil(unreadJoiningGap * ink.inkHeight));
    double firstCentre = placed.front().centre, lastCentre = firstCentre;
    for (const PlacedCharacter& c : placed)
        firstCentre = std::min(firstCentre, c.centre), lastCentre = std::max(lastCentre, c.centre);
    const int from = std::max(text.first, static_cast<int>(std::ceil(firstCentre)));
    const int to = std::min(text.last, static_cast<int>(std::floor(lastCentre)));
    bool joinsLast = false; // the last stretch ends right before this run, within `joining`
    for (int x = from; x <= to;) {
        if (!ink.inked[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        const int runFrom = x;
        while (x <= to && ink.inked[static_cast<std::size_t>(x)])
            ++x;
        const int runTo = x - 1;
        // A centre in a narrow gap reads the runs on both sides (the two halves of "晴").
        const bool read = std::any_of(placed.begin(), placed.end(), [&](const PlacedCharacter& c) {
            return c.centre >= runFrom - joining && c.centre < runTo + 1 + joining;
        });
        if (read || x > to) { // the run of the last character read is read
            joinsLast = false;
            continue;
        }
        if (joinsLast && runFrom - stretches.back().second - 1 < joining)
            stretches.back().second = runTo;
        else
            stretches.emplace_back(runFrom, runTo);
        joinsLast = true;
    }
    return stretches;
}

// The longest stretch of ink, in columns, before the first run of ink the recogniser read a character
// from or after the last one (joined as in unreadStretches) that stands within the rows of the read
// text: a sign at an end of the line that the model's alphabet lacks ("€" of "€129.00"). An icon
// beside the text stands taller than it.
int unreadEndLength(const InkProfile& ink, const TextColumns& text, const std::vector<PlacedCharacter>& placed) {
    if (text.last < text.first || ink.inkHeight <= 0 || placed.empty() || ink.top.size() != ink.inked.size())
        return 0;
    const int joining = static_cast<int>(std::ceil(unreadJoiningGap * ink.inkHeight));
    auto read = [&](int from, int to) {
        return std::any_of(placed.begin(), placed.end(), [&](const PlacedCharacter& c) {
            return c.centre >= from - joining && c.centre < to + 1 + joining;
        });
    };
    // The runs of inked columns of the text, and which of them were read.
    std::vector<std::pair<int, int>> runs;
    for (int x = text.first; x <= text.last;) {
        if (!ink.inked[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        const int from = x;
        while (x <= text.last && ink.inked[static_cast<std::size_t>(x)])
            ++x;
        runs.emplace_back(from, x - 1);
    }
    std::size_t firstRead = runs.size(), lastRead = 0;
    for (std::size_t k = 0; k < runs.size(); ++k)
        if (read(runs[k].first, runs[k].second))
            firstRead = std::min(firstRead, k), lastRead = k;
    if (firstRead == runs.size())
        return 0;
    int top = std::numeric_limits<int>::max(), bottom = -1;
    for (std::size_t k = firstRead; k <= lastRead; ++k)
        for (int x = runs[k].first; x <= runs[k].second; ++x)
            top = std::min(top, ink.top[static_cast<std::size_t>(x)]),
            bottom = std::max(bottom, ink.bottom[static_cast<std::size_t>(x)]);
    const int tolerance = static_cast<int>(std::ceil(unreadEndReach * (bottom - top + 1)));
    auto withinText = [&](std::size_t k) {
        for (int x = runs[k].first; x <= runs[k].second; ++x)
            if (ink.top[static_cast<std::size_t>(x)] < top - tolerance ||
                ink.bottom[static_cast<std::size_t>(x)] > bottom + tolerance)
                return false;
        return true;
    };
    // From the read runs outwards: the unread runs within the text's rows, each but the first within
    // `joining` columns of the one before.
    auto stretch = [&](std::size_t from, int step) {
        int first = -1, last = -1, reached = step > 0 ? runs[from].second : runs[from].first;
        for (auto k = static_cast<std::ptrdiff_t>(from) + step; k >= 0 && k < std::ssize(runs); k += step) {
            const auto& [runFrom, runTo] = runs[static_cast<std::size_t>(k)];
            const int gap = step > 0 ? runFrom - reached - 1 : reached - runTo - 1;
            if ((first >= 0 && gap >= joining) || !withinText(static_cast<std::size_t>(k)))
                break;
            if (first < 0)
                first = step > 0 ? runFrom : runTo;
            last = reached = step > 0 ? runTo : runFrom;
        }
        return first < 0 ? 0 : std::abs(last - first) + 1;
    };
    return std::max(stretch(firstRead, -1), stretch(lastRead, 1));
}

} // namespace

PixelImage withColumnsBlanked(const PixelImage& image, double from, double to) {
    PixelImage blanked = image;
    const int first = std::max(0, static_cast<int>(std::ceil(from)));
    const int last = std::min(blanked.width, static_cast<int>(std::ceil(to)));
    for (int y = 0; y < blanked.height && first < last; ++y)
        std::fill(blanked.row(y) + first * blanked.bytesPerPixel(), blanked.row(y) + last * blanked.bytesPerPixel(),
                  std::uint8_t(255));
    return blanked;
}

TextLineRecognizer::TextLineRecognizer(const std::filesystem::path& modelFile,
                                       std::shared_ptr<const CtcCharacterSet> characters)
    : network_(std::make_unique<ModelNetwork>(modelFile, "text recogniser")), characters_(std::move(characters)) {
    if (!characters_)
        throw TextModelError("the text recogniser needs a character list");
}

TextLineRecognizer::~TextLineRecognizer() = default;

namespace {

// The line's width once scaled to the input height with its aspect kept.
int scaledLineWidth(int columns, int rows) {
    return std::clamp(static_cast<int>(std::ceil(double(TextLineRecognizer::inputHeight) * columns / rows)), 8,
                      TextLineRecognizer::maximumInputWidth);
}

// The input width a scaled line is padded to: a multiple of 32, so that neighbouring widths share one
// network shape (setting a network up for a new shape costs about a fifth of a reading). Coarser steps
// would share more, but the padding changes what the network reads in a line.
int paddedInputWidth(int scaledWidth) {
    return std::max(TextLineRecognizer::minimumInputWidth, (scaledWidth + 31) / 32 * 32);
}

} // namespace

int TextLineRecognizer::inputWidthFor(const Rect& box) {
    const Rect pixels = box.integral();
    if (!(pixels.width >= 1 && pixels.height >= 1))
        return minimumInputWidth;
    constexpr int largest = 1 << 20;
    const int scaledWidth =
        scaledLineWidth(clampedInt(pixels.width, 1, largest), clampedInt(pixels.height, 1, largest));
    return paddedInputWidth(scaledWidth <= longestPieceWidth ? scaledWidth : longestPieceWidth + pieceOverlap);
}

namespace {

// Where a line of `width` scaled columns is cut to be read in pieces of at most `longestPiece` columns:
// in the middle of the widest inkless run between `shortestPiece` and `longestPiece` columns into
// each piece (a gap between words or characters), or where there is none, at `longestPiece` or half
// the rest if that is less. No cut leaves less than `shortestPiece` columns after it where the rest
// allows: a sliver at the end would cost a reading of its own for a character or two.
std::vector<int> pieceEnds(const InkProfile& ink, int width, int shortestPiece, int longestPiece) {
    std::vector<int> ends;
    int begin = 0;
    while (width - begin > longestPiece) {
        const int rest = width - begin;
        int low = shortestPiece, high = std::min(longestPiece, rest - shortestPiece);
        if (high < low) {
            // Too short for two pieces of at least shortestPiece: two pieces of at most longestPiece.
            low = rest - longestPiece;
            high = longestPiece;
        }
        int cut = begin + std::clamp(rest / 2, low, high), widest = 0, run = 0;
        for (int x = begin + low; x < begin + high; ++x) {
            run = ink.inked[static_cast<std::size_t>(x)] ? 0 : run + 1;
            if (run >= widest && run > 0) {
                widest = run;
                cut = x + 1 - run / 2;
            }
        }
        ends.push_back(cut);
        begin = cut;
    }
    ends.push_back(width);
    return ends;
}

double centreOf(const PlacedCharacter& c) {
    return (c.left + c.right) / 2;
}

// Where characters stop being taken from the piece read up to a cut and start being taken from the
// next one: the middle between the two of the piece's characters whose middle lies nearest the cut,
// within half the overlap; the cut itself when there is none. Both pieces read the characters there
// at nearly the same places, so each falls on one side.
double seamNear(const std::vector<PlacedCharacter>& piece, int cut) {
    double seam = cut, nearest = TextLineRecognizer::pieceOverlap / 2.0;
    for (std::size_t i = 1; i < piece.size(); ++i) {
        const double middle = (centreOf(piece[i - 1]) + centreOf(piece[i])) / 2;
        if (std::abs(middle - cut) <= nearest) {
            nearest = std::abs(middle - cut);
            seam = middle;
        }
    }
    return seam;
}

} // namespace

RecognizedTextLine TextLineRecognizer::recognize(const PixelImage& image, const Rect& box) {
    return read(image, box, longestPieceWidth * 5 / 8, longestPieceWidth, nullptr);
}

RecognizedTextLine TextLineRecognizer::recognize(const PixelImage& image, const Rect& box, std::size_t pieces,
                                                 const LinePieceReaders& readers) {
    const Rect pixels = box.integral();
    if (pieces <= 1 || !readers || !(pixels.width >= 1 && pixels.height >= 1))
        return recognize(image, box);
    // Pieces read at once take as long as the longest: each is cut within 15 % of an even share.
    const int width = scaledLineWidth(static_cast<int>(std::min(pixels.width, 1e6)),
                                      static_cast<int>(std::min(pixels.height, 1e6)));
    const int share = std::clamp(static_cast<int>(std::ceil(width / double(pieces))), shortestSharedPiece,
                                 longestPieceWidth * 5 / 6);
    return read(image, box, share * 17 / 20, share * 23 / 20, &readers);
}

std::vector<PlacedCharacter> joinedPieces(std::vector<std::vector<PlacedCharacter>> pieces,
                                          const std::vector<double>& seams) {
    std::vector<PlacedCharacter> placed;
    for (std::size_t k = 0; k < pieces.size() && k + 1 < seams.size(); ++k) {
        const std::size_t first = placed.size();
        for (PlacedCharacter& c : pieces[k])
            if (centreOf(c) >= seams[k] && centreOf(c) < seams[k + 1])
                placed.push_back(std::move(c));
        // A character that both pieces read astride the seam, each a little to its own side, is taken
        // once: the same character over the same columns, with or without a space the first piece read
        // after it ("Bluetooth h"). A mark may be read in its full width by one and in ASCII by the
        // other ("（(PDF"): the surer form stays.
        std::size_t before = first;
        while (before > 0 && placed[before - 1].text == " ")
            --before;
        if (before > 0 && first < placed.size() && placed[first].text != " " &&
            halfWidthPunctuation(placed[first].text) == halfWidthPunctuation(placed[before - 1].text) &&
            placed[first].left < placed[before - 1].right) {
            if (placed[first].text != placed[before - 1].text &&
                placed[first].confidence > placed[before - 1].confidence)
                placed[before - 1].text = placed[first].text, placed[before - 1].confidence = placed[first].confidence;
            placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    return placed;
}

RecognizedTextLine TextLineRecognizer::read(const PixelImage& image, const Rect& box, int shortestPiece,
                                            int longestPiece, const LinePieceReaders* readers) {
    cv::Mat bgr = bgrMatrix(image, box);
    if (bgr.empty())
        return {};
    const double cropLeft = std::max(0.0, std::floor(box.standardized().x));
    const int scaledWidth = scaledLineWidth(bgr.cols, bgr.rows);
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(scaledWidth, inputHeight), 0, 0, cv::INTER_LINEAR);
    const cv::Mat inked = inkMask(scaled);
    const InkProfile ink = inkProfile(inked);
    // Long lines are read in pieces: the network's buffers grow with its input (a line across a
    // wide screen would hold 100 MiB in each recogniser), and pieces share the few input widths; with
    // workers to spare, a line is cut shorter and its pieces read at once. Each piece reaches
    // pieceOverlap columns into its neighbours, so that a character or word gap at a cut is seen
    // whole from both sides; each character is taken from one piece, split at a seam between two
    // characters near the cut.
    const std::vector<int> ends = pieceEnds(ink, scaledWidth, shortestPiece, longestPiece);
    std::vector<cv::Range> spans;
    std::vector<int> inputWidths;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const int begin = k == 0 ? 0 : ends[k - 1];
        spans.emplace_back(std::max(0, begin - pieceOverlap), std::min(scaledWidth, ends[k] + pieceOverlap));
        inputWidths.push_back(paddedInputWidth(spans.back().size()));
    }
    std::vector<std::vector<PlacedCharacter>> pieces(spans.size());
    auto readOne = [&](std::size_t k, TextLineRecognizer& recognizer) {
        pieces[k] = recognizer.readPiece(scaled(cv::Range::all(), spans[k]));
        for (PlacedCharacter& c : pieces[k]) {
            c.left += spans[k].start;
            c.right += spans[k].start;
            c.centre += spans[k].start;
        }
    };
    if (readers != nullptr && spans.size() > 1) {
        (*readers)(inputWidths, readOne);
    } else {
        for (std::size_t k = 0; k < spans.size(); ++k)
            readOne(k, *this);
    }
    std::vector<double> seams{0};
    for (std::size_t k = 0; k < pieces.size(); ++k)
        seams.push_back(k + 1 < ends.size() ? seamNear(pieces[k], ends[k]) : double(scaledWidth) + 1);
    std::vector<PlacedCharacter> placed = joinedPieces(std::move(pieces), seams);
    const TextColumns text = textColumns(ink, placed);
    if (text.buttonsAlone) {
        RecognizedTextLine line;
        line.buttonsFrom = box.standardized().minX();
        return line;
    }
    if (text.buttonsAfter) {
        // Read again with the buttons blanked out: the recogniser reads them as letters of the text's
        // last word, and misses that word's last letter when the line ends right after it.
        const double buttonsFrom = cropLeft + (text.last + 1) * double(bgr.cols) / scaledWidth;
        RecognizedTextLine line = read(withColumnsBlanked(image, buttonsFrom, box.standardized().maxX()), box,
                                       shortestPiece, longestPiece, readers);
        line.buttonsFrom = buttonsFrom;
        return line;
    }
    placed = withEllipsesForDots(std::move(placed), ink);
    // The first and last characters reach to the ends of the ink run they end in: the recogniser
    // places them half a character spacing from their centres, short of a wide sign among narrow
    // digits ("0%"). CJK characters are as wide as their spacing.
    const int columns = static_cast<int>(ink.inked.size());
    if (!placed.empty() && !isCjkCharacter(placed.back().text)) {
        int right = static_cast<int>(std::floor(placed.back().right));
        while (right >= 0 && right < std::min(columns, text.last + 1) && ink.inked[static_cast<std::size_t>(right)])
            ++right;
        placed.back().right = std::max(placed.back().right, double(right));
    }
    if (!placed.empty() && !isCjkCharacter(placed.front().text)) {
        int left = static_cast<int>(std::ceil(placed.front().left)) - 1;
        while (left >= std::max(0, text.first) && left < columns && ink.inked[static_cast<std::size_t>(left)])
            --left;
        placed.front().left = std::min(placed.front().left, double(left + 1));
    }
    InkProfile textInk = ink;
    textInk.inkHeight = textInkHeight(ink, text);
    // A CJK character's glyph is about as wide as the ink is high, wider than its spacing where the
    // recogniser placed two of them closer than that (it places a character where its shape leads it:
    // "储" right of its middle).
    const double halfCjkWidth = textInk.inkHeight / 2;
    auto leftOf = [&](const PlacedCharacter& c) {
        return isCjkCharacter(c.text) ? std::min(c.left, centreOf(c) - halfCjkWidth) : c.left;
    };
    auto rightOf = [&](const PlacedCharacter& c) {
        return isCjkCharacter(c.text) ? std::max(c.right, centreOf(c) + halfCjkWidth) : c.right;
    };
    std::vector<std::pair<double, double>> readSpans;
    for (std::size_t k = 0, i = 0; k + 1 < seams.size(); ++k) {
        const std::size_t first = i;
        while (i < placed.size() && centreOf(placed[i]) < seams[k + 1])
            ++i;
        if (i > first)
            readSpans.emplace_back(leftOf(placed[first]), rightOf(placed[i - 1]));
    }
    std::vector<PlacedCharacter> spaced = withSpacesBetweenHanAndLatinLetters(
        withRestoredWordSpaces(withLetterCaseByHeight(withLettersForZerosInWords(withCommasBelowTheBaseline(
                                                          withLatinPunctuation(placed), ink)),
                                                      inkBlobs(inked)),
                               ink, wordGapFactor),
        textInk);
    const float coverage = inkCoverage(ink, text, readSpans);
    const double toImage = double(bgr.cols) / scaledWidth;
    for (PlacedCharacter& c : spaced) {
        c.left = cropLeft + c.left * toImage;
        c.right = cropLeft + c.right * toImage;
        c.centre = cropLeft + c.centre * toImage;
    }

    RecognizedTextLine line;
    line.characters = std::move(spaced);
    line.inkCoverage = coverage;
    for (const auto& [from, to] : unreadStretches(textInk, text, placed)) {
        line.unreadInk.emplace_back(cropLeft + from * toImage, cropLeft + (to + 1) * toImage);
        line.unreadInkInHeights =
            std::max(line.unreadInkInHeights, static_cast<float>((to - from + 1) / textInk.inkHeight));
    }
    if (textInk.inkHeight > 0)
        line.unreadEndInHeights = static_cast<float>(unreadEndLength(textInk, text, placed) / textInk.inkHeight);
    if (text.last >= text.first && textInk.inkHeight > 0)
        line.inkLengthInHeights = static_cast<float>(double(text.last - text.first + 1) / textInk.inkHeight);
    // Spaces at the ends carry no text.
    while (!line.characters.empty() && line.characters.back().text == " ")
        line.characters.pop_back();
    while (!line.characters.empty() && line.characters.front().text == " ")
        line.characters.erase(line.characters.begin());
    double sum = 0;
    for (const PlacedCharacter& c : placed)
        sum += c.confidence;
    line.confidence = placed.empty() ? 0.f : static_cast<float>(sum / placed.size());
    for (const PlacedCharacter& c : line.characters)
        line.text += c.text;
    return line;
}

std::vector<PlacedCharacter> TextLineRecognizer::readPiece(const cv::Mat& scaled) {
    const int width = scaled.cols;
    const int inputWidth = paddedInputWidth(width);
    cv::Mat input = cv::Mat::zeros(inputHeight, inputWidth, CV_32FC3);
    scaled.convertTo(input(cv::Rect(0, 0, width, inputHeight)), CV_32FC3, 1.0 / 127.5, -1.0);
    preparedWidth_ = 0;
    cv::Mat output = network_->run(input);
    preparedWidth_ = inputWidth;
    // Scores class by class: 1 × classes × 1 × steps.
    if (output.dims != 4 || output.size[0] != 1 || output.size[2] != 1 || output.size[3] <= 0)
        throw TextModelError("the text recogniser gave an output of an unexpected shape");
    const int classes = output.size[1], steps = output.size[3];
    if (classes != characters_->classCount())
        throw TextModelError("the text recogniser's classes do not match its character list");

    std::vector<CtcCharacter> decoded = decodeCtcGreedy(output.ptr<float>(), steps, classes);
    // Step s covers input columns [s, s + 1) × stepWidth. Characters are placed in the scaled
    // line's columns first, where the blank columns are measured, then moved to image pixels.
    const double stepWidth = double(inputWidth) / steps;
    std::vector<double> centres;
    for (const CtcCharacter& c : decoded)
        centres.push_back((c.firstStep + c.lastStep + 1) / 2.0 * stepWidth);
    std::vector<double> spacings;
    for (std::size_t i = 1; i < centres.size(); ++i)
        spacings.push_back(centres[i] - centres[i - 1]);
    double halfSpacing = inputHeight / 2.0;
    if (!spacings.empty()) {
        std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
        halfSpacing = spacings[spacings.size() / 2] / 2;
    }
    std::vector<PlacedCharacter> placed;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const std::string& text = characters_->text(decoded[i].classIndex);
        if (text.empty())
            continue;
        double left = i == 0 ? centres[i] - halfSpacing : (centres[i - 1] + centres[i]) / 2;
        double right = i + 1 == decoded.size() ? centres[i] + halfSpacing : (centres[i] + centres[i + 1]) / 2;
        placed.push_back(
            {text, std::max(0.0, left), std::min(double(width), right), decoded[i].probability, centres[i]});
    }
    return placed;
}

} // namespace norvale
