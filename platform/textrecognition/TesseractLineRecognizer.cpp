// Single-line recognition with a model per script: the reading each model gives, its confidence,
// and the choice among them.
#include "platform/textrecognition/TesseractLineRecognizer.h"
#include "platform/textrecognition/TesseractDebugOutput.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/WordSpacing.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <optional>

namespace norvale {
namespace {

// A reading at least this sure of itself is taken without trying other scripts.
constexpr float confidentReading = 0.85f;

// The models tried after the preferred one, in this order: Traditional Chinese for lines with Han
// characters (the Simplified model reads Traditional glyphs as Simplified ones), then Japanese and
// Korean for lines that no model so far read with confidence.
constexpr const char* traditionalModels = "chi_tra";
constexpr const char* otherModels[] = {"jpn", "kor", "chi_tra"};

// Instances kept per model set (each holds 40 to 75 MiB): the preferred set reads only the lines the
// PP-OCR recogniser doubts, the others only lines in their scripts.
constexpr int preferredInstances = 1;
constexpr int alternativeInstances = 1;

bool isCJKScalar(char32_t scalar) {
    // U+30FC, the prolonged sound mark, belongs to no script of its own.
    static const Regex cjk("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\u30FC\\u3000-\\u303F\\uFF00-\\uFFEF]");
    std::string text;
    appendUTF8(text, scalar);
    return cjk.fullMatch(text);
}

bool containsHan(const std::string& text) {
    static const Regex han("\\p{Han}");
    return han.search(text);
}

char32_t firstScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.front();
}

char32_t lastScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.back();
}

// The full-width form of ASCII punctuation that follows a CJK character: the Chinese models read
// "，" and "：" in running Chinese text as "," and ":".
std::string cjkPunctuation(const std::string& symbol, char32_t previous) {
    static const std::pair<const char*, const char*> forms[] = {{",", "，"}, {";", "；"}, {":", "："}, {"!", "！"},
                                                                {"?", "？"}, {"(", "（"}, {")", "）"}};
    if (!isCJKScalar(previous))
        return symbol;
    for (const auto& [ascii, wide] : forms)
        if (symbol == ascii)
            return wide;
    return symbol;
}

} // namespace

TesseractInstances& TesseractInstances::shared() {
    // Never destroyed: instances must not be torn down while worker threads may still hold them.
    static TesseractInstances* instances = new TesseractInstances(preferredInstances, alternativeInstances);
    return *instances;
}

TesseractInstances::TesseractInstances(int preferredLimit, int alternativeLimit)
    : preferredLimit_(preferredLimit), alternativeLimit_(alternativeLimit) {}

TesseractInstances::~TesseractInstances() {
    for (auto& [name, models] : models_)
        for (auto& api : models.idle)
            api->End();
}

TesseractInstances::Lease TesseractInstances::acquire(const std::string& name, bool preferred) {
    std::unique_lock lock(mutex_);
    Models& models = models_[name];
    int limit = preferred ? preferredLimit_ : alternativeLimit_;
    returned_.wait(lock, [&] { return !models.idle.empty() || models.made < limit; });
    if (!models.idle.empty()) {
        std::unique_ptr<tesseract::TessBaseAPI> api = std::move(models.idle.back());
        models.idle.pop_back();
        return Lease(*this, name, std::move(api));
    }
    ++models.made;
    lock.unlock();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    silenceTesseractDebugOutput();
    if (api->Init(nullptr, name.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        lock.lock();
        --models.made;
        returned_.notify_all();
        throw TextRecognitionError("The text recogniser could not load its language data (" + name + ").");
    }
    api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    return Lease(*this, name, std::move(api));
}

void TesseractInstances::release(const std::string& name, std::unique_ptr<tesseract::TessBaseAPI> api) {
    {
        std::lock_guard lock(mutex_);
        models_[name].idle.push_back(std::move(api));
    }
    returned_.notify_all();
}

TesseractInstances::Lease::Lease(TesseractInstances& owner, std::string models,
                                 std::unique_ptr<tesseract::TessBaseAPI> api)
    : owner(&owner), models(std::move(models)), api(std::move(api)) {}

TesseractInstances::Lease::~Lease() {
    if (api)
        owner->release(models, std::move(api));
}

LineReading TesseractLineRecognizer::readWith(const PixelImage& line, const std::string& models, bool preferred) {
    TesseractInstances::Lease lease = TesseractInstances::shared().acquire(models, preferred);
    tesseract::TessBaseAPI& engine = *lease;
    engine.SetImage(line.bytes.data(), line.width, line.height, 1, static_cast<int>(line.bytesPerRow));
    engine.SetSourceResolution(300);
    LineReading reading;
    if (engine.Recognize(nullptr) != 0) {
        engine.Clear();
        throw TextRecognitionError("The text recogniser failed to read the image.");
    }
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    double confidenceSum = 0;
    std::size_t symbols = 0;
    // The symbols in order with the spaces between words; the boxes of the symbols (not the spaces).
    std::vector<PlacedCharacter> placed;
    std::vector<std::optional<Rect>> boxes;
    std::string previousText;
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_SYMBOL))
                continue;
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!symbol || symbol[0] == '\0')
                continue;
            std::string text = cjkPunctuation(symbol.get(), lastScalar(previousText));
            int left = 0, top = 0, right = 0, bottom = 0;
            bool hasBox =
                it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom) && right > left && bottom > top;
            if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !placed.empty() &&
                !(isCJKScalar(lastScalar(previousText)) && isCJKScalar(firstScalar(text))))
                placed.push_back({" ", 0, 0, 0});
            const double start = placed.empty() ? 0 : placed.back().right;
            placed.push_back({text, hasBox ? double(left) : start, hasBox ? double(right) : start, 0});
            boxes.push_back(hasBox ? std::optional<Rect>(
                                         Rect{double(left), double(top), double(right - left), double(bottom - top)})
                                   : std::nullopt);
            previousText = text;
            // The word's confidence counts once for each of its characters.
            confidenceSum += it->Confidence(tesseract::RIL_WORD);
            ++symbols;
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    // The Korean model splits words into syllables: the blank columns between them tell the spaces.
    std::size_t symbol = 0;
    for (const PlacedCharacter& character : withHangulWordSpaces(placed, inkProfileOfDarkOnLight(line))) {
        if (character.text == " ") {
            reading.text += ' ';
            continue;
        }
        const std::size_t begin = reading.text.size();
        reading.text += character.text;
        if (const std::optional<Rect>& box = boxes[symbol++])
            reading.characters.push_back({begin, reading.text.size(), *box});
    }
    engine.Clear();
    reading.confidence = symbols ? std::clamp(float(confidenceSum / symbols / 100.0), 0.0f, 1.0f) : 0.0f;
    return reading;
}

LineReading TesseractLineRecognizer::readLine(const PixelImage& line, const std::string& preferredModels) {
    return readBest(line, preferredModels, true);
}

LineReading TesseractLineRecognizer::readBest(const PixelImage& line, const std::string& models, bool preferred) {
    LineReading best = readWith(line, models, preferred);
    std::vector<std::string> tried{models};
    auto consider = [&](const std::string& other) {
        if (std::find(tried.begin(), tried.end(), other) != tried.end())
            return;
        tried.push_back(other);
        LineReading reading = readWith(line, other, false);
        if (reading.confidence > best.confidence)
            best = std::move(reading);
    };
    if (containsHan(best.text))
        consider(traditionalModels);
    for (const char* other : otherModels)
        if (best.confidence < confidentReading)
            consider(other);
    return best;
}

} // namespace norvale
