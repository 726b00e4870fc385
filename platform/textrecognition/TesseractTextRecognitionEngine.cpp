// Text recognition behind the recogniser interface: the region made dark-on-light, its lines found
// by the PP-OCR detector (Tesseract's layout analysis without its model), each line read on its own
// in parallel, by PP-OCR or by Tesseract as its script calls for, and the readings converted to the
// region's unit square.
#include "platform/textrecognition/TesseractTextRecognitionEngine.h"

#include "common/DebugLogFile.h"
#include "common/text/HanCharacters.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/IconReadings.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/ThreadTextLineModels.h"
#include "platform/textrecognition/ChineseScriptOfThePage.h"
#include "platform/textrecognition/ColourPictures.h"
#include "platform/textrecognition/CurrencySigns.h"
#include "platform/textrecognition/DegreeSigns.h"
#include "platform/textrecognition/InstalledTesseractModels.h"
#include "platform/textrecognition/LightTextBars.h"
#include "platform/textrecognition/LineEdgeRules.h"
#include "platform/textrecognition/LineInkReach.h"
#include "platform/textrecognition/LineInkRows.h"
#include "platform/textrecognition/LineReadingCache.h"
#include "platform/textrecognition/LineWorkerPool.h"
#include "platform/textrecognition/LinesCutByTheEdge.h"
#include "platform/textrecognition/MarkWidths.h"
#include "platform/textrecognition/ModelLineRecognizer.h"
#include "platform/textrecognition/PageScriptReadings.h"
#include "platform/textrecognition/ScreenTextNormalizer.h"
#include "platform/textrecognition/ShortcutKeys.h"
#include "platform/textrecognition/TesseractLineFinder.h"
#include "platform/textrecognition/TesseractLineRecognizer.h"
#include "platform/textrecognition/TextOnBadges.h"
#include "platform/textrecognition/ZerosInNumbers.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

namespace norvale {
namespace {

constexpr const char* defaultModels = modelScriptsTesseractModels;

// Readings below this confidence (0...1) are almost always noise mistaken for text.
constexpr float minimumLineConfidence = 0.5f;
// A reading of fewer than shortReadingLetters letters and digits is a word only at this confidence:
// an icon or a button glyph read as one or two characters seldom comes out surer.
constexpr std::size_t shortReadingLetters = 3;
constexpr float minimumShortReadingConfidence = 0.7f;
// Any small picture (a window's icon, a badge, a bullet) reads as some single kana, letter or digit at
// about 0.8: a reading of one letter or digit is a word only when the recogniser is quite sure of it.
constexpr float minimumSingleLetterConfidence = 0.9f;
// Icons are read as this many characters at most.
constexpr std::size_t longestPictureReading = 3;

// Line images are read with this much white around them (in line heights), and lines lower than
// smallLinePixels are scaled up to readableLinePixels first: the recogniser reads small UI text far better large.
constexpr double lineMargin = 0.25;
constexpr int readableLinePixels = 32;
constexpr int smallLinePixels = 20;
constexpr double largestUpscale = 3.0;
// How far a line's box is widened to either side before it is read, in line heights.
constexpr double sidewaysMargin = 0.6;
// A bar is read by the detector with rows around it up to this height: its input's sides are
// multiples of 32, and a lower band would be stretched.
constexpr double barDetectionRows = 32;
// A line found on the whole screen is the bar's when the lines found on the bar in its row cover this
// share of its width.
constexpr double barLineCover = 0.6;
// A blank run this many line heights long between two lines of a bar keeps them apart.
constexpr double barWordBreak = 0.5;
// A baseline that drops less than this share of its line's height over the line's width is level.
constexpr double levelDropShare = 0.25;

// Which installed models read a language, and the tag it is reported as. English goes first where
// it shares a model combination with Chinese: that keeps the spaces between English words. The
// Japanese and Traditional models read Latin words themselves; the Korean one needs English beside it.
struct LanguageModels {
    const char* tag;
    const char* model;
    const char* combination;
};
constexpr LanguageModels languageModels[] = {
    {"zh-Hans", "chi_sim", "eng+chi_sim"}, {"zh-Hant", "chi_tra", "chi_tra"},
    {"en-US", "eng", "eng+chi_sim"},       {"ja-JP", "jpn", "jpn"},
    {"ko-KR", "kor", "kor+eng"},
};

// "zh-Hant-TW" matches "zh-Hant", "en" matches "en-US", "ja" matches "ja-JP".
bool tagMatches(const std::string& tag, const std::string& known) {
    auto languageOf = [](const std::string& t) { return t.substr(0, t.find('-')); };
    if (languageOf(tag) != languageOf(known))
        return false;
    if (languageOf(tag) == "zh")
        return tag.find(known.substr(3)) != std::string::npos || (tag == "zh" && known == "zh-Hans");
    return true;
}

// The letters and digits of a reading beyond the glyphs that rules, borders, frames and buttons are
// read as: bars (ー, 一, 丨, 二, ニ, =, _, |) and open or closed boxes (コ, ロ, 口, ㅁ, [, ]). A line
// made of those alone is the page's furniture, not its text (a check box read as the Hangul letter ㅁ).
std::size_t lettersBeyondStrokes(const std::string& text) {
    static const Regex strokes(
        "[\\x{30FC}\\x{4E00}\\x{4E28}\\x{4E8C}\\x{30CB}\\x{30B3}\\x{30ED}\\x{53E3}\\x{3141}=_|\\[\\]]");
    static const Regex letterOrDigit("[\\p{L}\\p{N}]");
    std::size_t letters = 0;
    for (char32_t scalar : unicodeScalars(strokes.replaceAll(text, ""))) {
        std::string character;
        appendUTF8(character, scalar);
        letters += letterOrDigit.search(character) ? 1 : 0;
    }
    return letters;
}

// Whether a reading is one CJK character that ends a clause or a sentence ("除。"): the last line of a
// paragraph of Chinese or Japanese text, which no icon reads as.
bool endsAClause(const std::string& text) {
    static const Regex lastCharacter("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}]"
                                     "[\\x{3001}\\x{3002}\\x{FF0C}\\x{FF01}\\x{FF1F}\\x{FF1A}\\x{FF1B}"
                                     "\\x{300D}\\x{300F}\\x{FF09}]+");
    return lastCharacter.fullMatch(trimWhitespace(text));
}

// Whether a line's reading is text: some letter or digit beyond the strokes, and sure enough of
// itself for its length.
bool readsAsText(const LineReading& reading) {
    if (readsLikeWindowButtons(reading.text))
        return false;
    std::size_t letters = lettersBeyondStrokes(reading.text);
    if (letters == 0 || reading.confidence < minimumLineConfidence)
        return false;
    if (letters == 1)
        return reading.confidence >=
               (endsAClause(reading.text) ? minimumShortReadingConfidence : minimumSingleLetterConfidence);
    return letters >= shortReadingLetters || reading.confidence >= minimumShortReadingConfidence;
}

// Whether a line reads as one character alone that icons read as, on a page where no other line holds
// a CJK character: a file or folder icon in a list, which the detector takes for a short line.
bool isLoneIcon(const LineReading& reading, bool pageWritesCJK) {
    return !pageWritesCJK && readsLikeAnIcon(trimWhitespace(reading.text));
}

// Whether a short reading (a few characters) was read from a picture of several colours: each of its
// characters lies on one. `image` holds the page at (left, top).
bool readsAPicture(const LineReading& reading, const PixelImage& image, int left, int top) {
    std::size_t characters = 0;
    for (char32_t c : unicodeScalars(reading.text))
        characters += c == U' ' ? 0 : 1;
    if (characters == 0 || characters > longestPictureReading || reading.characters.empty())
        return false;
    return std::all_of(reading.characters.begin(), reading.characters.end(), [&](const RecognizedCharacterBox& c) {
        return holdsAColourPicture(image, {c.box.x + left, c.box.y + top, c.box.width, c.box.height});
    });
}

// A coordinate clamped into [0, limit] and rounded down or up; NaN counts as 0.
int clampedPixel(double value, int limit, bool roundUp) {
    if (!(value > 0))
        return 0;
    if (value >= limit)
        return limit;
    return static_cast<int>(roundUp ? std::ceil(value) : std::floor(value));
}

// The line image the recogniser reads: the line's box of `page` with a white margin, scaled up by
// `scale` (bilinear). Pixels outside the box are white, so that neighbouring lines do not intrude.
PixelImage lineImage(const PixelImage& page, const Rect& box, double scale, int margin) {
    int width = static_cast<int>(std::ceil(box.width * scale)) + 2 * margin;
    int height = static_cast<int>(std::ceil(box.height * scale)) + 2 * margin;
    PixelImage image = PixelImage::blank(width, height, PixelImage::Format::grey8);
    std::fill(image.bytes.begin(), image.bytes.end(), std::uint8_t(255));
    for (int y = margin; y < height - margin; ++y) {
        double sourceY = box.minY() + (y - margin + 0.5) / scale - 0.5;
        int y0 = std::clamp(static_cast<int>(std::floor(sourceY)), int(box.minY()), int(box.maxY()) - 1);
        int y1 = std::min(y0 + 1, int(box.maxY()) - 1);
        double fy = std::clamp(sourceY - y0, 0.0, 1.0);
        const std::uint8_t* row0 = page.row(y0);
        const std::uint8_t* row1 = page.row(y1);
        std::uint8_t* target = image.row(y);
        for (int x = margin; x < width - margin; ++x) {
            double sourceX = box.minX() + (x - margin + 0.5) / scale - 0.5;
            int x0 = std::clamp(static_cast<int>(std::floor(sourceX)), int(box.minX()), int(box.maxX()) - 1);
            int x1 = std::min(x0 + 1, int(box.maxX()) - 1);
            double fx = std::clamp(sourceX - x0, 0.0, 1.0);
            double top = row0[x0] + (row0[x1] - row0[x0]) * fx;
            double bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
            target[x] = static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
        }
    }
    return image;
}

// How far a line's box may widen to either side: to the middle of the gap to the next line of its row,
// whose letters are not its own (the parts of a terminal's line that its wide gaps split).
struct SidewaysRoom {
    double left = -std::numeric_limits<double>::infinity();
    double right = std::numeric_limits<double>::infinity();
};

std::vector<SidewaysRoom> sidewaysRooms(const std::vector<FoundLine>& lines) {
    std::vector<SidewaysRoom> rooms(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const FoundLine& other : lines) {
            const Rect& box = lines[i].box;
            const double shared = std::min(box.maxY(), other.box.maxY()) - std::max(box.minY(), other.box.minY());
            if (!(shared >= 0.5 * std::min(box.height, other.box.height)))
                continue;
            if (other.box.minX() >= box.maxX())
                rooms[i].right = std::min(rooms[i].right, (box.maxX() + other.box.minX()) / 2);
            else if (other.box.maxX() <= box.minX())
                rooms[i].left = std::max(rooms[i].left, (other.box.maxX() + box.minX()) / 2);
        }
    return rooms;
}

// The line's box on the page widened by a margin, in whole pixels inside the page. Layout analysis
// leaves small marks at a line's ends (a full stop, a comma) out of its box; columns stand further
// apart than the sideways margin.
Rect paddedLineBox(const Rect& line, const PixelImage& page, const SidewaysRoom& room) {
    double sideways = std::max(2.0, line.height * sidewaysMargin);
    int left = clampedPixel(std::max(line.minX() - sideways, room.left), page.width, false);
    int top = clampedPixel(line.minY() - 1, page.height, false);
    int right = clampedPixel(std::min(line.maxX() + sideways, room.right), page.width, true);
    int bottom = clampedPixel(line.maxY() + 1, page.height, true);
    return {double(left), double(top), double(right - left), double(bottom - top)};
}

// One line read, with its boxes back in page pixels.
struct PageLine {
    FoundLine found;
    LineReading reading;
    bool known = false; // the reading came from the cache of line readings
};

// A found line cut out of the page and made ready for the recogniser, with its reading when the
// cache of line readings knows it.
struct PreparedLine {
    Rect box; // on the page, with a margin
    double scale = 1;
    int margin = 0;
    PixelImage image;
    std::string key;
    std::optional<LineReading> known;
};

// Cuts one found line out of the page as it is (`grey`).
PreparedLine preparePageLine(const PixelImage& grey, const FoundLine& found, const SidewaysRoom& room,
                             const std::string& models) {
    PreparedLine line;
    line.box = paddedLineBox(found.box, grey, room);
    const Rect& box = line.box;
    // Lines already large enough are read as they are: a slight resampling only blurs them.
    line.scale = found.box.height >= smallLinePixels
                     ? 1.0
                     : std::clamp(double(readableLinePixels) / std::max(1.0, found.box.height), 1.0, largestUpscale);
    line.margin = static_cast<int>(std::lround(found.box.height * line.scale * lineMargin)) + 4;
    // The rows around the line tell a border (inked through them) from a letter.
    int context = static_cast<int>(std::ceil(box.height / 2));
    int above = std::min(context, int(box.minY())), below = std::min(context, grey.height - int(box.maxY()));
    PixelImage lineGrey = normalizedLineForRecognition(
        greyPixels(grey, int(box.minX()), int(box.minY()) - above, int(box.maxX()), int(box.maxY()) + below), above,
        above + int(box.height), found.onLightTextBar);
    if (turnTextOnBadgesDark(lineGrey))
        clearFaintMarks(lineGrey);
    line.image = lineImage(lineGrey, {0, 0, box.width, box.height}, line.scale, line.margin);
    whitenEdgeRules(line.image);
    whitenDottedRows(line.image);
    whitenEdgeAreas(line.image);
    // A line image read before, byte for byte, reads the same again.
    line.key = LineReadingCache::keyOf(line.image, models);
    line.known = LineReadingCache::shared().find(line.key);
    return line;
}

// Reads a prepared line that the cache did not know, with `workers` of the line workers to itself,
// and keeps the reading in the cache.
LineReading readPreparedLine(const PreparedLine& line, const std::string& models, std::size_t workers) {
    static ModelLineRecognizer recognizer;
    LineReading reading = recognizer.readLine(line.image, models, workers);
    LineReadingCache::shared().store(line.key, reading);
    return reading;
}

// The reading of a prepared line on the page (`page`: made dark-on-light).
PageLine placedPageLine(const PixelImage& page, const FoundLine& found, const PreparedLine& prepared,
                        LineReading reading) {
    const Rect& box = prepared.box;
    const double scale = prepared.scale;
    const int margin = prepared.margin;
    PageLine line{found, std::move(reading), prepared.known.has_value()};
    // A window border or pane edge beside the line's first or last letter is read as "|".
    std::string& text = line.reading.text;
    while (!text.empty() && text.front() == '|') {
        text.erase(0, 1);
        std::erase_if(line.reading.characters, [](const RecognizedCharacterBox& c) { return c.begin == 0; });
        for (RecognizedCharacterBox& c : line.reading.characters)
            c.begin -= 1, c.end -= 1;
    }
    while (!text.empty() && text.back() == '|') {
        text.pop_back();
        std::erase_if(line.reading.characters, [&](const RecognizedCharacterBox& c) { return c.end > text.size(); });
    }
    line.found.box = inkTightRows(page, found.box);
    // A character spans its line's rows: the recogniser's own rows for a letter are often its body
    // alone, without the dot of an i or an accent, which would then stay when the text is erased.
    for (RecognizedCharacterBox& character : line.reading.characters) {
        Rect& r = character.box;
        r = {box.minX() + (r.minX() - margin) / scale, line.found.box.minY(), r.width / scale, line.found.box.height};
    }
    // The recogniser's character columns drift along a line, and its last mark (a full stop) often
    // comes back a narrow character short of its ink: the last character's box reaches a third of the
    // line's height further, so erasing the line takes the whole mark.
    if (!line.reading.characters.empty()) {
        Rect& last = line.reading.characters.back().box;
        last.width += std::round(last.height / 3);
    }
    return line;
}

// On a page written in Korean or Japanese, the lines whose readings may hold its script's glyphs read
// as Han characters are read again with its model, side by side, and take that reading where it
// replaces theirs.
void readThePagesScriptAgain(std::vector<PageLine>& lines, const PixelImage& page, const std::vector<FoundLine>& found,
                             const std::vector<PreparedLine>& prepared) {
    std::vector<const LineReading*> readings;
    for (const PageLine& line : lines)
        readings.push_back(&line.reading);
    const PageScript script = pageScriptOf(readings);
    std::vector<std::size_t> doubtful;
    // A line the cache knew was read again, where it was, when it was first read: the cache keeps that
    // reading.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].known && mayBeReadAsHan(lines[i].reading, script))
            doubtful.push_back(i);
    LineWorkerPool::shared().run(doubtful.size(), [&](std::size_t k) {
        const std::size_t i = doubtful[k];
        LineReading again = TesseractLineRecognizer::readWith(prepared[i].image, tesseractModelsFor(script));
        if (!replacesTheModelsHan(lines[i].reading, again, script)) {
            // A Japanese page's model may still read the Japanese forms of a few of the characters.
            if (script != PageScript::japanese)
                return;
            std::optional<LineReading> forms =
                withFormsTheModelCannotWrite(lines[i].reading, again, textLineModelWrites);
            if (!forms)
                return;
            LineReadingCache::shared().store(prepared[i].key, *forms);
            lines[i] = placedPageLine(page, found[i], prepared[i], std::move(*forms));
            return;
        }
        // The line model, which read the line's Han characters wrongly, read its Latin letters and
        // digits better than the page's model.
        again = withTheLineModelsLatin(std::move(again), prepared[i].image);
        // What both read alike, the model read as surely as it said.
        again.confidence = std::max(again.confidence, lines[i].reading.confidence);
        LineReadingCache::shared().store(prepared[i].key, again);
        lines[i] = placedPageLine(page, found[i], prepared[i], std::move(again));
    });
}

// The four corners of a line in pixels (y down): a band parallel to the baseline that touches the
// box's bottom at its lower end and is as thick as the box allows. Level when there is no usable
// baseline.
void lineCorners(const FoundLine& line, Point& topLeft, Point& topRight, Point& bottomLeft, Point& bottomRight) {
    double left = line.box.minX(), right = line.box.maxX(), bottom = line.box.maxY();
    double width = line.box.width;
    double height = line.box.height;
    double slope = 0;
    if (line.hasBaseline && line.baselineEnd.x != line.baselineStart.x)
        slope = (line.baselineEnd.y - line.baselineStart.y) / (line.baselineEnd.x - line.baselineStart.x);
    // A line whose baseline drops less than a quarter of its height from end to end is level: the
    // detector's boxes tilt by a pixel or two either way on level screen text.
    if (std::fabs(slope) * width < height * levelDropShare)
        slope = 0;
    double thickness = height - std::fabs(slope) * width;
    if (!(thickness >= height * 0.3)) // a baseline steeper than the box allows is a misreading
        slope = 0, thickness = height;
    double anchorX = slope > 0 ? right : left;
    auto bottomAt = [&](double x) { return bottom + slope * (x - anchorX); };
    bottomLeft = {left, bottomAt(left)};
    bottomRight = {right, bottomAt(right)};
    topLeft = {left, bottomAt(left) - thickness};
    topRight = {right, bottomAt(right) - thickness};
}

// One line in the developer log, the first time the PP-OCR models cannot be used: recognition goes on
// with Tesseract alone.
void logModelsUnavailable(const std::string& problem) {
    static std::once_flag logged;
    std::call_once(logged, [&] {
        if (!isDebugLoggingEnabled())
            return;
        std::string line = iso8601Timestamp(std::chrono::system_clock::now(), TimestampPrecision::milliseconds);
        line += " Text recognition reads with Tesseract alone: " + problem + "\n";
        appendToDebugLog(debugLogFilePath(), line);
    });
}

double area(const Rect& box) {
    return box.isEmpty() ? 0 : box.width * box.height;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Where one recognition's time went, in the developer log: the region's size, the lines found and how
// many of them were read (the others were known from the cache), and the time to find and to read them.
void logRecognitionTiming(int width, int height, const std::vector<PageLine>& lines, std::size_t kept,
                          double findMilliseconds, double readMilliseconds) {
    if (!isDebugLoggingEnabled())
        return;
    const auto known = std::count_if(lines.begin(), lines.end(), [](const PageLine& line) { return line.known; });
    char text[200];
    std::snprintf(text, sizeof text, " [ocr] region=%dx%d lines=%zu read=%zu kept=%zu ms(find=%.0f,read=%.0f)\n", width,
                  height, lines.size(), lines.size() - static_cast<std::size_t>(known), kept, findMilliseconds,
                  readMilliseconds);
    appendToDebugLog(debugLogFilePath(),
                     iso8601Timestamp(std::chrono::system_clock::now(), TimestampPrecision::milliseconds) + text);
}

// Whether `box` shares more than a fifth of the smaller of the two areas with one of the lines.
bool overlapsAny(const Rect& box, std::vector<FoundLine>::const_iterator begin,
                 std::vector<FoundLine>::const_iterator end) {
    return std::any_of(begin, end, [&](const FoundLine& other) {
        return area(other.box.intersected(box)) > 0.2 * std::min(area(box), area(other.box));
    });
}

// Whether lines of a bar (`onBars`) whose middle lies in `line`'s rows cover most of its width.
bool barLinesCover(const FoundLine& line, const std::vector<FoundLine>& onBars) {
    std::vector<std::pair<double, double>> covered;
    for (const FoundLine& bar : onBars)
        if (bar.box.midY() >= line.box.minY() && bar.box.midY() <= line.box.maxY())
            covered.emplace_back(std::max(bar.box.minX(), line.box.minX()), std::min(bar.box.maxX(), line.box.maxX()));
    std::sort(covered.begin(), covered.end());
    double width = 0, reached = line.box.minX();
    for (const auto& [from, to] : covered) {
        width += std::max(0.0, to - std::max(from, reached));
        reached = std::max(reached, to);
    }
    return width >= barLineCover * line.box.width;
}

// Joins the lines found on a bar that its ink joins, measured on the bar alone made dark on light: the
// detector, run on the bar's rows, can leave a gap in a line of light text (at the slashes of a path
// in a window's title) where the text goes on. Two lines of one row are one when no blank run of
// barWordBreak of their height lies between them (a window's buttons stand further off).
void joinLinesThatTheBarsInkJoins(std::vector<FoundLine>& lines, const PixelImage& grey, const Rect& bar,
                                  const Rect& band) {
    const int left = std::max(0, static_cast<int>(std::floor(bar.minX())));
    const int right = std::min(grey.width, static_cast<int>(std::ceil(bar.maxX())));
    const int top = std::max(0, static_cast<int>(std::floor(band.minY())));
    const int bottom = std::min(grey.height, static_cast<int>(std::ceil(band.maxY())));
    if (lines.size() < 2 || right <= left || bottom <= top)
        return;
    const PixelImage barPage =
        normalizedLineForRecognition(greyPixels(grey, left, top, right, bottom), 0, bottom - top, true);
    // Whether the bar's middle rows of `box` hold ink in page column x.
    auto inkedColumn = [&](int x, const Rect& box) {
        const int from = std::clamp(static_cast<int>(box.minY() + box.height / 4) - top, 0, barPage.height);
        const int to = std::clamp(static_cast<int>(box.maxY() - box.height / 4) - top, from, barPage.height);
        for (int y = from; y < to; ++y)
            if (x >= left && x < right && barPage.row(y)[x - left] < normalizedInkLevel)
                return true;
        return false;
    };
    std::sort(lines.begin(), lines.end(), [](const FoundLine& a, const FoundLine& b) { return a.box.x < b.box.x; });
    for (std::size_t i = 0; i + 1 < lines.size();) {
        const Rect& a = lines[i].box;
        const Rect& b = lines[i + 1].box;
        const double shared = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
        const Rect both = a.united(b);
        const int breakRun = std::max(1, static_cast<int>(std::ceil(barWordBreak * both.height)));
        int blank = 0, longest = 0;
        for (int x = static_cast<int>(a.maxX()); x < static_cast<int>(b.minX()); ++x) {
            blank = inkedColumn(x, both) ? 0 : blank + 1;
            longest = std::max(longest, blank);
        }
        if (shared >= 0.5 * std::min(a.height, b.height) && longest < breakRun) {
            lines[i].box = both;
            lines[i].hasBaseline = false;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

// The page's lines from the PP-OCR detector (it finds small and low-contrast lines that layout
// analysis misses), or from Tesseract's layout analysis, loaded only then, when the detector's model
// cannot be used.
std::vector<FoundLine> findPageLines(const PixelImage& page, const PixelImage& grey,
                                     const std::function<TesseractLineFinder&()>& layoutAnalysis) {
    if (TextLineDetector* detector = threadTextLineDetector()) {
        try {
            std::vector<FoundLine> lines;
            for (const DetectedTextLine& line : detector->detect(page))
                lines.push_back({line.box, true, line.bottomLeft, line.bottomRight});
            reachAlongTheirInk(lines, page);
            // Lines set close together, which the reduced page runs into one box, are parted again.
            std::vector<FoundLine> apart;
            for (FoundLine& line : lines) {
                line.box = withTheStrokesItCuts(page, line.box);
                const std::vector<Rect> boxes = linesOneAboveAnother(page, line.box);
                for (const Rect& box : boxes) {
                    FoundLine part = line;
                    part.box = box;
                    part.hasBaseline = part.hasBaseline && boxes.size() == 1;
                    apart.push_back(part);
                }
            }
            lines = std::move(apart);
            // Light text on a narrow coloured bar (a title bar, a selected row) is lost where the
            // page's areas mix the bar with what lies around it, and at the detector's reduced size:
            // each such bar is read again on the screen as it is, at its own size. Each bar is read
            // across the screen's whole width, so that the band detector's input keeps one shape;
            // lines beside the bar are not its own.
            std::vector<FoundLine> onBars;
            TextLineDetector* bandDetector = threadBandTextLineDetector();
            for (const Rect& bar : bandDetector ? lightTextBars(grey) : std::vector<Rect>()) {
                // Rows above and below a low bar, so that the detector's input is not stretched.
                const double grow = std::max(0.0, (barDetectionRows - bar.height) / 2);
                const Rect band = Rect{0, bar.y - grow, double(grey.width), bar.height + 2 * grow}.intersected(
                    {0, 0, double(grey.width), double(grey.height)});
                std::vector<FoundLine> barLines;
                for (const DetectedTextLine& line : bandDetector->detect(grey, band, grey.width))
                    if (line.box.midX() >= bar.minX() && line.box.midX() < bar.maxX()) {
                        FoundLine found{line.box, true, line.bottomLeft, line.bottomRight};
                        found.onLightTextBar = true;
                        barLines.push_back(found);
                    }
                joinLinesThatTheBarsInkJoins(barLines, grey, bar, band);
                onBars.insert(onBars.end(), barLines.begin(), barLines.end());
            }
            // Lines that the reduced screen showed on a bar give way to the bar's own: it shows parts
            // of a bar's line, and joins words that stand apart on it.
            std::erase_if(lines, [&](const FoundLine& line) { return barLinesCover(line, onBars); });
            const std::size_t known = lines.size();
            for (const FoundLine& line : onBars)
                if (!overlapsAny(line.box, lines.begin(), lines.begin() + known))
                    lines.push_back(line);
            return lines;
        } catch (const TextModelError& error) {
            logModelsUnavailable(error.what());
        }
    } else {
        logModelsUnavailable(textLineModelProblem().value_or("the text models did not load"));
    }
    return layoutAnalysis().findLines(page);
}

} // namespace

TesseractTextRecognitionEngine::TesseractTextRecognitionEngine() {
    // Tesseract's own OpenMP threads fight with ours: one recogniser per thread scales far better.
    omp_set_max_active_levels(0);
}

TesseractTextRecognitionEngine::~TesseractTextRecognitionEngine() = default;

std::string TesseractTextRecognitionEngine::modelsForLanguages(const std::vector<std::string>& recognitionLanguages) {
    for (const std::string& tag : recognitionLanguages)
        for (const LanguageModels& entry : languageModels)
            if (tagMatches(tag, entry.tag))
                return entry.combination;
    return defaultModels;
}

TesseractLineFinder& TesseractTextRecognitionEngine::finder() {
    if (!finder_)
        finder_ = std::make_unique<TesseractLineFinder>();
    return *finder_;
}

std::vector<std::string> TesseractTextRecognitionEngine::supportedRecognitionLanguages() {
    std::vector<std::string> installed = installedTesseractModels();
    std::vector<std::string> tags;
    for (const std::string& model : installed)
        for (const LanguageModels& entry : languageModels)
            if (model == entry.model)
                tags.push_back(entry.tag);
    return tags;
}

std::vector<RecognizedObservation> TesseractTextRecognitionEngine::recognize(const PixelImage& image,
                                                                             const RecognitionRequest& request) {
    if (!image.isValid())
        throw TextRecognitionError("The image to recognise is empty or malformed.");
    omp_set_max_active_levels(0);

    Rect region = request.regionOfInterest.standardized().intersected({0, 0, 1, 1});
    Rect pixels = pixelRectFromUnit(region, image.width, image.height);
    int left = clampedPixel(pixels.minX(), image.width, false);
    int top = clampedPixel(pixels.minY(), image.height, false);
    int right = clampedPixel(pixels.maxX(), image.width, true);
    int bottom = clampedPixel(pixels.maxY(), image.height, true);
    int width = right - left;
    int height = bottom - top;
    if (width < 1 || height < 1)
        return {};

    const auto start = std::chrono::steady_clock::now();
    TesseractInstances::shared().startImage();
    PixelImage grey = greyPixels(image, left, top, right, bottom);
    PixelImage page = normalizedForRecognition(grey);
    turnTextOnBadgesDark(page);
    std::vector<FoundLine> found = findPageLines(page, grey, [this]() -> TesseractLineFinder& { return finder(); });
    const double findMilliseconds = millisecondsSince(start);
    std::erase_if(found, [&](const FoundLine& line) { return line.box.height / height < request.minimumTextHeight; });
    dropLinesCutByTheEdge(found, page, {top == 0, bottom == image.height});

    const std::string models = modelsForLanguages(request.recognitionLanguages);
    // The longest lines first: they finish together with the short ones instead of after them, and
    // lines of one length come one after another, so a recogniser seldom has to be set up for a new
    // width.
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    auto length = [&](std::size_t i) {
        const double ratio = found[i].box.width / std::max(1.0, found[i].box.height);
        return std::isfinite(ratio) ? ratio : 0.0;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
    const auto readStart = std::chrono::steady_clock::now();
    LineWorkerPool& workers = LineWorkerPool::shared();
    std::vector<PreparedLine> prepared(found.size());
    const std::vector<SidewaysRoom> rooms = sidewaysRooms(found);
    workers.run(found.size(), [&](std::size_t i) { prepared[i] = preparePageLine(grey, found[i], rooms[i], models); });
    // The lines the cache did not know, longest first, share out the workers.
    std::vector<std::size_t> unread;
    std::vector<double> unreadLengths;
    for (std::size_t i : order)
        if (!prepared[i].known) {
            unread.push_back(i);
            unreadLengths.push_back(length(i));
        }
    // A line that shares its workers holds a recogniser while it waits for its pieces: there are
    // never more pieces at once than recognisers.
    const std::vector<std::size_t> shares =
        workersPerLine(unreadLengths, std::min(workers.threadCount() + 1, textLineRecognizerLimit));
    std::vector<PageLine> lines(found.size());
    {
        SingleThreadedNetworks oneThreadEach;
        workers.run(unread.size(), [&](std::size_t k) {
            const std::size_t i = unread[k];
            lines[i] = placedPageLine(page, found[i], prepared[i], readPreparedLine(prepared[i], models, shares[k]));
        });
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        if (prepared[i].known)
            lines[i] = placedPageLine(page, found[i], prepared[i], *prepared[i].known);
    readThePagesScriptAgain(lines, page, found, prepared);
    std::vector<LineReading*> readings;
    for (PageLine& line : lines)
        readings.push_back(&line.reading);
    writeChineseLinesInThePagesScript(readings);
    for (LineReading* reading : readings) {
        readZerosAsDigits(*reading);
        writeDegreesReadAsOtherMarks(*reading);
        writeCurrencySignsReadAsLetters(*reading);
        writeShortcutKeysInCapitals(*reading);
        writeFunctionKeysInDigits(*reading);
        writeBracketPairsInTheirTextsWidth(*reading);
        writeChineseMarksFullWidth(*reading);
        writeJapaneseMarksAfterLatinWordsFullWidth(*reading);
        closeEllipsesUpToCjkText(*reading);
        closeNumbersUpToJapaneseText(*reading);
        writeThreeDotsReadAsADotAndAnEllipsis(*reading);
    }

    // Han characters, kana or Hangul in lines of two characters or more (a lone one may be an icon).
    const bool pageWritesCJK = std::any_of(lines.begin(), lines.end(), [](const PageLine& line) {
        const std::vector<char32_t> scalars = unicodeScalars(trimWhitespace(line.reading.text));
        return scalars.size() >= 2 && readsAsText(line.reading) &&
               std::any_of(scalars.begin(), scalars.end(),
                           [](char32_t c) { return isHanCharacter(c) || isKanaCharacter(c) || isHangulCharacter(c); });
    });

    std::vector<RecognizedObservation> observations;
    for (const PageLine& line : lines) {
        if (!readsAsText(line.reading) || isLoneIcon(line.reading, pageWritesCJK) ||
            readsLikeACloseButton(trimWhitespace(line.reading.text)) || readsAPicture(line.reading, image, left, top))
            continue;
        RecognizedObservation observation;
        observation.text = line.reading.text;
        observation.confidence = line.reading.confidence;
        observation.boundingBox = unitRectFromPixels(line.found.box, width, height);
        Point topLeft, topRight, bottomLeft, bottomRight;
        lineCorners(line.found, topLeft, topRight, bottomLeft, bottomRight);
        observation.topLeft = unitPointFromPixels(topLeft, width, height);
        observation.topRight = unitPointFromPixels(topRight, width, height);
        observation.bottomLeft = unitPointFromPixels(bottomLeft, width, height);
        observation.bottomRight = unitPointFromPixels(bottomRight, width, height);
        for (const RecognizedCharacterBox& character : line.reading.characters)
            observation.characterBoxes.push_back(
                {character.begin, character.end, unitRectFromPixels(character.box, width, height)});
        observations.push_back(std::move(observation));
    }
    logRecognitionTiming(width, height, lines, observations.size(), findMilliseconds, millisecondsSince(readStart));
    return observations;
}

} // namespace norvale
