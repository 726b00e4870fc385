// Tesseract 5 behind the recogniser interface: grey input at native size, whole-page layout analysis,
// lines with their slant, reading and per-character boxes, converted to the region's unit square.
#include "platform/textrecognition/TesseractTextRecognitionEngine.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace norvale {
namespace {

constexpr const char* defaultModels = "eng+chi_sim";

// The resolution Tesseract's page layout assumes. It removes straight strokes longer than a quarter
// of an inch as ruling lines: at the screen's true 96 dpi that eats the boxy strokes of CJK glyphs
// from about 24 px up (园, 国, 图), and it sets small UI text next to large text aside as a picture.
// At 300 dpi glyphs up to about 70 px and text down to 10 px survive; only the LSTM line recogniser
// reads the pixels, and it scales every line to its own height whatever the resolution.
constexpr int sourceResolution = 300;

// Words further apart than this many line heights belong to different columns or table cells.
constexpr double columnGapInLineHeights = 2.0;

// Lines lower or narrower than this many pixels are rules, borders or noise, not text.
constexpr int minimumLinePixels = 4;
// Readings below this confidence (0...1) are almost always noise mistaken for text.
constexpr float minimumLineConfidence = 0.2f;

// Which installed models read a language, and the tag it is reported as. English goes first where
// it shares a model combination with Chinese: that keeps the spaces between English words.
struct LanguageModels {
    const char* tag;
    const char* model;
    const char* combination;
};
constexpr LanguageModels languageModels[] = {
    {"zh-Hans", "chi_sim", "eng+chi_sim"}, {"zh-Hant", "chi_tra", "chi_tra+eng"}, {"en-US", "eng", "eng+chi_sim"},
    {"ja-JP", "jpn", "jpn+eng"},           {"ko-KR", "kor", "kor+eng"},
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

// Ideographs, kana and CJK punctuation: Tesseract puts spaces between them that the text lacks.
bool isCJKScalar(char32_t scalar) {
    static const Regex cjk("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\u3000-\\u303F\\uFF00-\\uFFEF]");
    std::string text;
    appendUTF8(text, scalar);
    return cjk.fullMatch(text);
}

char32_t firstScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.front();
}

char32_t lastScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.back();
}

// Grey pixels of the part [left, right) × [top, bottom) of the image, transparent parts as white.
std::vector<std::uint8_t> greyCrop(const PixelImage& image, int left, int top, int right, int bottom) {
    int width = right - left;
    int height = bottom - top;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = image.row(top + y);
        std::uint8_t* target = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (image.format == PixelImage::Format::grey8) {
            std::copy(source + left, source + right, target);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = source + static_cast<std::size_t>(left + x) * 4;
            // Premultiplied colour over white: c + (255 − alpha).
            int background = 255 - pixel[3];
            int red = std::min(255, pixel[0] + background);
            int green = std::min(255, pixel[1] + background);
            int blue = std::min(255, pixel[2] + background);
            target[x] = static_cast<std::uint8_t>((red * 77 + green * 150 + blue * 29) >> 8);
        }
    }
    return grey;
}

// A coordinate clamped into [0, limit] and rounded down or up; NaN counts as 0.
int clampedPixel(double value, int limit, bool roundUp) {
    if (!(value > 0))
        return 0;
    if (value >= limit)
        return limit;
    return static_cast<int>(roundUp ? std::ceil(value) : std::floor(value));
}

struct PixelLine {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool hasBaseline = false;
    int baseX1 = 0, baseY1 = 0, baseX2 = 0, baseY2 = 0;
    float confidence = 0;
    std::string text;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, Rect>> characters; // byte range, pixel box
};

// The recogniser's character columns drift along a line, and its last mark (a full stop) often
// comes back a narrow character short of its ink: the last character's box reaches a third of the
// line's height further, so erasing the line takes the whole mark.
void reachPastTheLastMark(PixelLine& line) {
    if (line.characters.empty())
        return;
    Rect& last = line.characters.back().second;
    last.width += std::round(last.height / 3);
}

// The four corners of a line in pixels (y down): a band parallel to the baseline that touches the
// box's bottom at its lower end and is as thick as the box allows. Level when there is no usable
// baseline.
void lineCorners(const PixelLine& line, Point& topLeft, Point& topRight, Point& bottomLeft, Point& bottomRight) {
    double left = line.left, right = line.right, top = line.top, bottom = line.bottom;
    double width = right - left;
    double height = bottom - top;
    double slope = 0;
    if (line.hasBaseline && line.baseX2 != line.baseX1)
        slope = static_cast<double>(line.baseY2 - line.baseY1) / (line.baseX2 - line.baseX1);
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

// The box's rows limited to [top, bottom); false when nothing of it is left.
bool clipRows(int& boxTop, int& boxBottom, int top, int bottom) {
    boxTop = std::max(boxTop, top);
    boxBottom = std::min(boxBottom, bottom);
    return boxBottom > boxTop;
}

// Tesseract's lines, split where words stand further apart than columnGapInLineHeights: Tesseract
// joins the rows of neighbouring columns and table cells into one line, a reader does not. Each line's
// box spans its words' columns and the rows of the text line the page layout found: the recogniser's
// word and character boxes now and then reach far above and below their line (a letter two line
// heights tall), and such a box would move the line's middle, stretch its height and reach into what
// lies around it. Word boxes are cut to those rows; character boxes take them.
std::vector<PixelLine> readLines(tesseract::TessBaseAPI& api) {
    std::vector<PixelLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return lines;
    bool lineHasWords = false;
    int lineHeight = 0;
    int lineTop = 0, lineBottom = 0; // the rows the page layout gave the text line
    int lastWordRight = 0;
    it->Begin();
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            PixelLine line;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
            line.hasBaseline =
                it->Baseline(tesseract::RIL_TEXTLINE, &line.baseX1, &line.baseY1, &line.baseX2, &line.baseY2);
            line.confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
            lineHeight = line.bottom - line.top;
            lineTop = line.top;
            lineBottom = line.bottom;
            lineHasWords = false;
            lines.push_back(std::move(line));
        }
        bool startsWord = it->IsAtBeginningOf(tesseract::RIL_WORD);
        int wordLeft = 0, wordTop = 0, wordRight = 0, wordBottom = 0;
        if (startsWord && it->BoundingBox(tesseract::RIL_WORD, &wordLeft, &wordTop, &wordRight, &wordBottom) &&
            clipRows(wordTop, wordBottom, lineTop, lineBottom)) {
            if (lineHasWords && wordLeft - lastWordRight > columnGapInLineHeights * lineHeight) {
                PixelLine piece = lines.back();
                piece.text.clear();
                piece.characters.clear();
                lines.push_back(std::move(piece));
                lineHasWords = false;
            }
            PixelLine& line = lines.back();
            if (!lineHasWords) {
                line.left = wordLeft, line.top = wordTop, line.right = wordRight, line.bottom = wordBottom;
            } else {
                line.left = std::min(line.left, wordLeft), line.top = std::min(line.top, wordTop);
                line.right = std::max(line.right, wordRight), line.bottom = std::max(line.bottom, wordBottom);
            }
            lineHasWords = true;
            lastWordRight = wordRight;
        }
        PixelLine& line = lines.back();
        std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!symbol || symbol[0] == '\0')
            continue;
        std::string text(symbol.get());
        if (startsWord && !line.text.empty() && !(isCJKScalar(lastScalar(line.text)) && isCJKScalar(firstScalar(text))))
            line.text += ' ';
        std::size_t begin = line.text.size();
        line.text += text;
        int left = 0, top = 0, right = 0, bottom = 0;
        // A character spans its line's rows: the recogniser's own rows for a letter are often its body
        // alone, without the dot of an i or an accent, which would then stay when the text is erased.
        if (it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom) && right > left &&
            lineBottom > lineTop)
            line.characters.push_back(
                {{begin, line.text.size()},
                 Rect{double(left), double(lineTop), double(right - left), double(lineBottom - lineTop)}});
    } while (it->Next(tesseract::RIL_SYMBOL));
    for (PixelLine& line : lines)
        reachPastTheLastMark(line);
    return lines;
}

} // namespace

TesseractTextRecognitionEngine::TesseractTextRecognitionEngine() {
    // Tesseract's own OpenMP threads fight with ours: one recogniser per thread scales far better.
    omp_set_max_active_levels(0);
}

TesseractTextRecognitionEngine::~TesseractTextRecognitionEngine() {
    for (auto& [models, api] : apis_)
        api->End();
}

std::string TesseractTextRecognitionEngine::modelsForLanguages(const std::vector<std::string>& recognitionLanguages) {
    for (const std::string& tag : recognitionLanguages)
        for (const LanguageModels& entry : languageModels)
            if (tagMatches(tag, entry.tag))
                return entry.combination;
    return defaultModels;
}

tesseract::TessBaseAPI& TesseractTextRecognitionEngine::api(const std::string& models) {
    auto found = apis_.find(models);
    if (found != apis_.end())
        return *found->second;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw TextRecognitionError("The text recogniser could not load its language data (" + models + ").");
    api->SetVariable("debug_file", "/dev/null");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return *apis_.emplace(models, std::move(api)).first->second;
}

std::vector<std::string> TesseractTextRecognitionEngine::supportedRecognitionLanguages() {
    std::vector<std::string> installed;
    api(defaultModels).GetAvailableLanguagesAsVector(&installed);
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

    std::vector<std::uint8_t> grey = greyCrop(image, left, top, right, bottom);
    tesseract::TessBaseAPI& engine = api(modelsForLanguages(request.recognitionLanguages));
    engine.SetImage(grey.data(), width, height, 1, width);
    engine.SetSourceResolution(sourceResolution);
    if (engine.Recognize(nullptr) != 0) {
        engine.Clear();
        throw TextRecognitionError("The text recogniser failed to read the image.");
    }
    std::vector<PixelLine> lines = readLines(engine);
    engine.Clear();

    std::vector<RecognizedObservation> observations;
    for (const PixelLine& line : lines) {
        int lineWidth = line.right - line.left;
        int lineHeight = line.bottom - line.top;
        if (trimWhitespace(line.text).empty() || lineWidth < minimumLinePixels || lineHeight < minimumLinePixels ||
            line.confidence < minimumLineConfidence ||
            static_cast<double>(lineHeight) / height < request.minimumTextHeight)
            continue;
        RecognizedObservation observation;
        observation.text = line.text;
        observation.confidence = std::clamp(line.confidence, 0.0f, 1.0f);
        observation.boundingBox = unitRectFromPixels(
            {double(line.left), double(line.top), double(lineWidth), double(lineHeight)}, width, height);
        Point topLeft, topRight, bottomLeft, bottomRight;
        lineCorners(line, topLeft, topRight, bottomLeft, bottomRight);
        observation.topLeft = unitPointFromPixels(topLeft, width, height);
        observation.topRight = unitPointFromPixels(topRight, width, height);
        observation.bottomLeft = unitPointFromPixels(bottomLeft, width, height);
        observation.bottomRight = unitPointFromPixels(bottomRight, width, height);
        for (const auto& [range, box] : line.characters)
            observation.characterBoxes.push_back(
                {range.first, range.second,
                 unitRectFromPixels(box.intersected({0, 0, double(width), double(height)}), width, height)});
        observations.push_back(std::move(observation));
    }
    return observations;
}

} // namespace norvale
