// Single-line recognition with a model per script: the reading each model gives, its confidence,
// and the choice among them.
#include "platform/textrecognition/TesseractLineRecognizer.h"
#include "platform/textrecognition/TesseractDebugOutput.h"

#include "common/text/HanCharacters.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/textlines/EllipsisDots.h"
#include "platform/textlines/GreyImageScaling.h"
#include "platform/textlines/LatinPunctuation.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/WordSpacing.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace norvale {
namespace {

// A reading at least this sure of itself is taken without trying other scripts.
constexpr float confidentReading = 0.85f;

// The models tried after the preferred one, in this order: Traditional Chinese for lines that a
// Simplified model read with Han characters (it reads Traditional glyphs as Simplified ones), then Japanese and
// Korean for lines that no model so far read with confidence. They are the very sets that lines
// routed to a script are read with (the Japanese and Traditional models read Latin words on their
// own), so that one set per script is loaded; "kor+eng" reads Korean lines worse than "kor" alone.
constexpr const char* traditionalModels = "chi_tra";
constexpr const char* otherModels[] = {"jpn", "kor", "chi_tra"};
// A line the PP-OCR model left mostly unread is read as Korean first when the model read no Han
// character in it (it reads nothing of Hangul), and as Japanese first when it did (it dropped the kana).
constexpr const char* koreanModels = koreanTesseractModels;
constexpr const char* japaneseModels = "jpn";

bool isSure(const LineReading& reading) {
    return reading.confidence >= confidentReading;
}

// A line that the PP-OCR model left unread is in a script it does not know: a reading in that script
// is taken from this confidence on, before the usual models' readings of Latin letters, which the
// model would have read itself (a katakana label "オン" read "ay" at 0.79).
constexpr float likelyScriptReading = 0.7f;

// The Japanese models read a Chinese line's characters in their Japanese forms, surely: only a
// reading with kana tells a Japanese line.
bool hasKanaAndIsFairlySure(const LineReading& reading) {
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    return reading.confidence >= likelyScriptReading && std::any_of(scalars.begin(), scalars.end(), isKanaCharacter);
}

// Korean text is written in whole syllables: letters alone ("ㅁ", "ㅋ") are what the Korean model makes
// of another script's glyphs.
bool isSureOrFairlySureHangul(const LineReading& reading) {
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    return isSure(reading) ||
           (reading.confidence >= likelyScriptReading &&
            std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return isHangulSyllable(c); }));
}

// Another model's reading replaces the one so far only when surer by more than this: the Simplified
// and Traditional models read each other's forms about as surely, and the first model tried is the
// one the line's script or the caller's languages chose.
constexpr float clearlySurer = 0.02f;

// A reading below confirmableReading that agrees with a first reading of at least sureFirstReading
// agrees by chance.
constexpr float confirmableReading = 0.6f;
constexpr float sureFirstReading = 0.9f;

// Instances of model sets beyond each set's first, for all sets together (each holds 13 to 62 MiB):
// a page's lines in one script are read side by side with the PP-OCR recognisers. An extra starts
// only while the process holds less than extraInstanceMemoryCeiling MiB, so that it and the pieces
// that starting and ending instances leave in the heap stay under 600 MiB.
constexpr int extraInstanceLimit = 1;
constexpr double extraInstanceMemoryCeiling = 450;
// An idle extra makes way for another set's only when this many images in a row have not used it: on
// screens that change language back and forth, starting instances again and again would cost more
// than it saves, and leave their freed memory in pieces.
constexpr std::uint64_t imagesBeforeAnExtraMakesWay = 3;

// The memory the process holds, in MiB; 0 when unknown.
double residentMebibytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%lu %lu", &size, &resident) == 2;
    std::fclose(file);
    return read ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

bool isCJKScalar(char32_t scalar) {
    // U+30FC, the prolonged sound mark, belongs to no script of its own.
    static const Regex cjk("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\u30FC\\u3000-\\u303F\\uFF00-\\uFFEF]");
    std::string text;
    appendUTF8(text, scalar);
    return cjk.fullMatch(text);
}

// Tesseract's confidence in a word is its least certain symbol's, scaled sevenfold, and also
// the certainty of the spaces before and after it: a word read without a doubt comes out at 0 when
// the model doubts a space beside it (narrow Korean word spaces above all). The reading's confidence
// here is the mean over its symbols of their word's confidence without the spaces, 0...1: as sharp
// as Tesseract's own against a wrong script's reading, where single symbols seem sure of themselves.
// With `counts`, over the symbols it counts alone, each with the least certain of its word's counted ones.
float readingConfidence(const std::vector<float>& symbolConfidences, const std::vector<std::size_t>& wordOfSymbol,
                        std::size_t words, const std::vector<bool>* counts = nullptr) {
    std::vector<float> leastSure(words, 100.0f);
    std::size_t counted = 0;
    for (std::size_t i = 0; i < symbolConfidences.size(); ++i)
        if (!counts || (*counts)[i]) {
            leastSure[wordOfSymbol[i]] = std::min(leastSure[wordOfSymbol[i]], symbolConfidences[i]);
            ++counted;
        }
    if (counted == 0)
        return 0;
    // A symbol's confidence is 100 + 5 × its certainty; a word's is 100 + 5 × 7 × the least.
    constexpr double wordCertaintyScale = 7.0;
    double sum = 0;
    for (std::size_t i = 0; i < wordOfSymbol.size(); ++i)
        if (!counts || (*counts)[i])
            sum += std::clamp(100.0 + wordCertaintyScale * (leastSure[wordOfSymbol[i]] - 100.0), 0.0, 100.0);
    return float(sum / double(counted) / 100.0);
}

char32_t firstScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.front();
}

char32_t lastScalar(const std::string& text) {
    std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.empty() ? 0 : scalars.back();
}

// The full-width form of ASCII punctuation that follows a Chinese or Japanese character: the Chinese
// models read "，" and "：" in running Chinese text as "," and ":". Korean writes its punctuation
// half-width ("삭제할까요?", "저장 공간:").
std::string cjkPunctuation(const std::string& symbol, char32_t previous) {
    if (!isCJKScalar(previous) || isHangulCharacter(previous))
        return symbol;
    return fullWidthPunctuationOf(symbol);
}

// How many of the first text's characters come in the second one in the same order, and how many it
// has (spaces aside).
std::pair<std::size_t, std::size_t> charactersInCommon(const std::string& first, const std::string& second) {
    std::vector<char32_t> a, b;
    for (char32_t c : unicodeScalars(first))
        if (!isWhitespaceOrNewline(c))
            a.push_back(c);
    for (char32_t c : unicodeScalars(second))
        if (!isWhitespaceOrNewline(c))
            b.push_back(c);
    // The longest common subsequence, one row at a time.
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (char32_t x : a) {
        for (std::size_t j = 0; j < b.size(); ++j)
            current[j + 1] = x == b[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        std::swap(previous, current);
    }
    return {previous[b.size()], a.size()};
}

} // namespace

bool readingsAgree(const std::string& first, const std::string& second) {
    const auto [common, length] = charactersInCommon(first, second);
    if (common >= 2 && 2 * common >= length)
        return true;
    // A Simplified and a Traditional model each read a Chinese line in their own forms ("编辑", "編輯"),
    // and agree on nearly all of it: a misreading in another script shares a few characters by chance.
    if (!containsHanCharacter(first) || !containsHanCharacter(second))
        return false;
    const auto [inBothForms, formsLength] = charactersInCommon(traditionalForms(first), traditionalForms(second));
    return inBothForms >= 2 && 4 * inBothForms >= 3 * formsLength;
}

namespace {

// Whether the character list of the model set's recogniser holds none of the script of `c`. The
// installed models' lists: "kor" 1076 Hangul syllables and no Han character; "jpn" 2380 Han
// characters, 171 kana and no Hangul; "chi_sim" and "chi_tra" about 4000 Han characters each, and
// neither kana nor Hangul; "eng" none of the three.
bool writesNoneOf(const std::string& models, char32_t c) {
    const bool korean = models.find("kor") != std::string::npos;
    const bool japanese = models.find("jpn") != std::string::npos;
    const bool chinese = models.find("chi_") != std::string::npos;
    if (isHanCharacter(c))
        return !japanese && !chinese;
    if (isHangulCharacter(c))
        return !korean;
    if (isKanaCharacter(c))
        return !japanese;
    return false;
}

} // namespace

bool mayReadAlike(const std::string& models, const std::string& first) {
    std::size_t characters = 0, writable = 0;
    for (char32_t c : unicodeScalars(first)) {
        if (isWhitespaceOrNewline(c))
            continue;
        ++characters;
        writable += writesNoneOf(models, c) ? 0 : 1;
    }
    // As readingsAgree counts, with every character the set can write read alike.
    return writable >= 2 && 2 * writable >= characters;
}

bool holdsInOrder(const std::string& text, std::string_view part) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    auto next = scalars.begin();
    for (char32_t c : unicodeScalars(part)) {
        if (isWhitespaceOrNewline(c))
            continue;
        next = std::find(next, scalars.end(), c);
        if (next == scalars.end())
            return false;
        ++next;
    }
    return true;
}

namespace {

// Tesseract's models read text whose ink is lower than smallInkPixels far worse than larger text. Such a
// line, when its reading is doubtful, is read again enlarged to readableInkPixels (at most
// largestEnlargement times): a line at least shortestEnlargedLine times as long as its ink is high, so
// not a lone mark or icon, which the models would only read more surely as some character.
constexpr double smallInkPixels = 20;
constexpr double readableInkPixels = 24;
constexpr double largestEnlargement = 2;
constexpr double shortestEnlargedLine = 1.5;

// How much larger a line with this ink is read again; 1: not at all.
double enlargementFor(const InkProfile& ink) {
    const auto first = std::find(ink.inked.begin(), ink.inked.end(), true);
    const auto last = std::find(ink.inked.rbegin(), ink.inked.rend(), true).base();
    if (first == ink.inked.end() || ink.inkHeight >= smallInkPixels ||
        double(last - first) < shortestEnlargedLine * ink.inkHeight)
        return 1;
    return std::min(largestEnlargement, readableInkPixels / ink.inkHeight);
}

} // namespace

TesseractInstances& TesseractInstances::shared() {
    // Never destroyed: instances must not be torn down while worker threads may still hold them.
    static TesseractInstances* instances =
        new TesseractInstances(extraInstanceLimit, imagesBeforeAnExtraMakesWay, extraInstanceMemoryCeiling);
    return *instances;
}

TesseractInstances::TesseractInstances(int extraLimit, std::uint64_t unusedImagesBeforeMakingWay, double memoryCeiling)
    : extraLimit_(std::max(0, extraLimit)), unusedImagesBeforeMakingWay_(unusedImagesBeforeMakingWay),
      memoryCeiling_(memoryCeiling) {}

TesseractInstances::~TesseractInstances() {
    for (auto& [name, models] : models_)
        for (Idle& instance : models.idle)
            instance.api->End();
}

void TesseractInstances::startImage() {
    {
        std::lock_guard lock(mutex_);
        ++image_;
    }
    returned_.notify_all();
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractInstances::takeIdleExtraOfAnEarlierImage() {
    for (auto& [name, models] : models_) {
        auto idle = std::find_if(models.idle.begin(), models.idle.end(), [&](const Idle& instance) {
            return instance.extra && image_ - instance.image > unusedImagesBeforeMakingWay_;
        });
        if (idle == models.idle.end())
            continue;
        std::unique_ptr<tesseract::TessBaseAPI> api = std::move(idle->api);
        models.idle.erase(idle);
        --models.made;
        return api;
    }
    return nullptr;
}

TesseractInstances::Lease TesseractInstances::acquire(const std::string& name) {
    std::unique_lock lock(mutex_);
    Models& models = models_[name];
    std::unique_ptr<tesseract::TessBaseAPI> makingWay;
    bool extra = false;
    for (;;) {
        // The set's first instance goes out first, so that its extras fall idle and can make way.
        auto idle = std::find_if(models.idle.begin(), models.idle.end(), [](const Idle& i) { return !i.extra; });
        if (idle == models.idle.end() && !models.idle.empty())
            idle = models.idle.begin();
        if (idle != models.idle.end()) {
            Lease lease(*this, name, std::move(idle->api), idle->extra);
            models.idle.erase(idle);
            return lease;
        }
        if (models.made == 0)
            break;
        // An extra starts only for a set that lines queue for: one line more waits less than it takes
        // to start one.
        if (models.waiting > 0 && residentMebibytes() < memoryCeiling_) {
            if (extras_ < extraLimit_) {
                ++extras_;
                extra = true;
                break;
            }
            if ((makingWay = takeIdleExtraOfAnEarlierImage())) {
                extra = true;
                break;
            }
        }
        ++models.waiting;
        returned_.wait(lock);
        --models.waiting;
    }
    ++models.made;
    lock.unlock();
    if (makingWay) {
        makingWay->End();
        makingWay.reset();
        // Its memory lies among the other instances' blocks: given back, the next one's takes its place
        // instead of adding to it.
        malloc_trim(0);
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    silenceTesseractDebugOutput();
    if (api->Init(nullptr, name.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        lock.lock();
        --models.made;
        extras_ -= extra ? 1 : 0;
        returned_.notify_all();
        throw TextRecognitionError("The text recogniser could not load its language data (" + name + ").");
    }
    api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    return Lease(*this, name, std::move(api), extra);
}

std::vector<std::string> TesseractInstances::loadedModels() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, models] : models_)
        if (models.made > 0)
            names.push_back(name);
    return names;
}

void TesseractInstances::release(const std::string& name, std::unique_ptr<tesseract::TessBaseAPI> api, bool extra) {
    {
        std::lock_guard lock(mutex_);
        models_[name].idle.push_back({std::move(api), extra, image_});
    }
    returned_.notify_all();
}

TesseractInstances::Lease::Lease(TesseractInstances& owner, std::string models,
                                 std::unique_ptr<tesseract::TessBaseAPI> api, bool extra)
    : owner(&owner), models(std::move(models)), api(std::move(api)), extra(extra) {}

TesseractInstances::Lease::Lease(Lease&&) noexcept = default;

TesseractInstances::Lease::~Lease() {
    if (api)
        owner->release(models, std::move(api), extra);
}

namespace {

// Of the installed models only "chi_tra" has no "…" in its character list: it reads the dots of an
// ellipsis as nothing or as a dash.
bool writesEllipses(const std::string& models) {
    return models != traditionalModels;
}

// Puts "…" in for the dots of each ellipsis, which the engine read as a dash or nothing. `boxes` holds
// the box of each character of `placed` that is not a space.
void putInEllipses(std::vector<PlacedCharacter>& placed, std::vector<std::optional<Rect>>& boxes,
                   const InkProfile& ink) {
    std::vector<std::size_t> origins;
    std::vector<PlacedCharacter> withEllipses = withEllipsesForDots(placed, ink, &origins);
    if (std::find(origins.begin(), origins.end(), putInEllipsis) == origins.end())
        return;
    std::vector<std::size_t> boxOf(placed.size(), 0);
    for (std::size_t i = 0, box = 0; i < placed.size(); ++i)
        if (placed[i].text != " ")
            boxOf[i] = box++;
    std::vector<std::optional<Rect>> withEllipsesBoxes;
    for (std::size_t i = 0; i < withEllipses.size(); ++i) {
        const PlacedCharacter& character = withEllipses[i];
        if (character.text == " ")
            continue;
        if (origins[i] == putInEllipsis) {
            int top = -1, bottom = -1;
            for (auto x = static_cast<std::size_t>(character.left);
                 x <= std::size_t(character.right) && x < ink.top.size(); ++x)
                if (ink.top[x] >= 0) {
                    top = top < 0 ? ink.top[x] : std::min(top, ink.top[x]);
                    bottom = std::max(bottom, ink.bottom[x]);
                }
            withEllipsesBoxes.push_back(
                Rect{character.left, double(top), character.right - character.left, double(bottom - top + 1)});
            continue;
        }
        std::optional<Rect> box = boxes[boxOf[origins[i]]];
        if (box && box->x + box->width > character.right + 1)
            box->width = std::max(1.0, character.right + 1 - box->x);
        withEllipsesBoxes.push_back(box);
    }
    placed = std::move(withEllipses);
    boxes = std::move(withEllipsesBoxes);
}

// The engine's reading of the line `scale` times its size (1 or more), its boxes in the line's pixels.
LineReading readAtScale(tesseract::TessBaseAPI& engine, const PixelImage& line, const InkProfile& ink, double scale,
                        bool withEllipses) {
    const PixelImage enlarged = scale > 1 ? enlargedGreyImage(line, scale) : PixelImage{};
    const PixelImage& read = enlarged.isValid() ? enlarged : line;
    engine.SetImage(read.bytes.data(), read.width, read.height, 1, static_cast<int>(read.bytesPerRow));
    engine.SetSourceResolution(300);
    LineReading reading;
    if (engine.Recognize(nullptr) != 0) {
        engine.Clear();
        throw TextRecognitionError("The text recogniser failed to read the image.");
    }
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    // Each symbol's certainty, and the index of its word.
    std::vector<float> symbolConfidences;
    std::vector<std::size_t> wordOfSymbol;
    std::vector<bool> cjkLetters;
    std::size_t words = 0;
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
            if (scale > 1) {
                left = static_cast<int>(std::floor(left / scale));
                top = static_cast<int>(std::floor(top / scale));
                right = static_cast<int>(std::ceil(right / scale));
                bottom = static_cast<int>(std::ceil(bottom / scale));
            }
            if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !placed.empty() &&
                !(isCJKScalar(lastScalar(previousText)) && isCJKScalar(firstScalar(text))))
                placed.push_back({" ", 0, 0, 0});
            const double start = placed.empty() ? 0 : placed.back().right;
            placed.push_back({text, hasBox ? double(left) : start, hasBox ? double(right) : start, 0});
            boxes.push_back(hasBox ? std::optional<Rect>(
                                         Rect{double(left), double(top), double(right - left), double(bottom - top)})
                                   : std::nullopt);
            previousText = text;
            if (it->IsAtBeginningOf(tesseract::RIL_WORD) || symbolConfidences.empty())
                ++words;
            symbolConfidences.push_back(it->Confidence(tesseract::RIL_SYMBOL));
            const char32_t first = firstScalar(text);
            cjkLetters.push_back(isHanCharacter(first) || isKanaCharacter(first) || isHangulCharacter(first));
            wordOfSymbol.push_back(words - 1);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    if (!withEllipses)
        putInEllipses(placed, boxes, ink);
    // The Korean model splits words into syllables, and every model takes a change of script for a word
    // space: the blank columns between them tell the spaces.
    std::size_t symbol = 0;
    for (const PlacedCharacter& character : withSpacesAtScriptChanges(withHangulWordSpaces(placed, ink), ink)) {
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
    reading.confidence = readingConfidence(symbolConfidences, wordOfSymbol, words);
    reading.cjkLetterConfidence = readingConfidence(symbolConfidences, wordOfSymbol, words, &cjkLetters);
    return reading;
}

} // namespace

LineReading TesseractLineRecognizer::readWith(const PixelImage& line, const std::string& models) {
    TesseractInstances::Lease lease = TesseractInstances::shared().acquire(models);
    return readAtScale(*lease, line, inkProfileOfDarkOnLight(line), 1, writesEllipses(models));
}

LineReading TesseractLineRecognizer::readEnlargedIfSurer(const PixelImage& line, const std::string& models,
                                                         LineReading reading) {
    if (reading.confidence >= confidentReading)
        return reading;
    const InkProfile ink = inkProfileOfDarkOnLight(line);
    const double scale = enlargementFor(ink);
    if (scale <= 1)
        return reading;
    TesseractInstances::Lease lease = TesseractInstances::shared().acquire(models);
    LineReading enlarged = readAtScale(*lease, line, ink, scale, writesEllipses(models));
    if (enlarged.confidence >= likelyScriptReading && enlarged.confidence > reading.confidence + clearlySurer)
        return enlarged;
    return reading;
}

LineReading TesseractLineRecognizer::readLine(const PixelImage& line, const std::string& preferredModels) {
    return readBest(line, preferredModels);
}

LineReading TesseractLineRecognizer::readLikelyKorean(const PixelImage& line, const std::string& preferredModels,
                                                      const LineReading* korean) {
    std::map<std::string, LineReading> readAlready;
    if (korean)
        readAlready.emplace(koreanModels, *korean);
    return readInTurn(line, preferredModels, nullptr,
                      {{koreanModels, isSureOrFairlySureHangul}, {japaneseModels, hasKanaAndIsFairlySure}}, nullptr,
                      std::move(readAlready));
}

LineReading TesseractLineRecognizer::readLikelyJapanese(const PixelImage& line, const std::string& preferredModels,
                                                        const LineReading* readSurely) {
    return readInTurn(line, preferredModels, nullptr, {{japaneseModels, hasKanaAndIsFairlySure}}, readSurely);
}

LineReading TesseractLineRecognizer::readBest(const PixelImage& line, const std::string& models,
                                              const LineReading* firstReading) {
    return readInTurn(line, models, firstReading, {});
}

LineReading TesseractLineRecognizer::readInTurn(const PixelImage& line, const std::string& models,
                                                const LineReading* firstReading,
                                                std::initializer_list<LeadingRead> leading,
                                                const LineReading* readSurely,
                                                std::map<std::string, LineReading> readAlready) {
    // A reading that shares most of its characters with the first reading was confirmed by a
    // recogniser of its own: it outranks readings in other scripts, however sure of themselves, and is
    // at least as sure as the first reading. So is one that holds what another recogniser read surely
    // of the line, in order.
    auto confirmed = [&](const LineReading& reading) {
        return (firstReading && readingsAgree(firstReading->text, reading.text)) ||
               (readSurely && !readSurely->text.empty() && holdsInOrder(reading.text, readSurely->text));
    };
    // Each set reads the line once.
    std::map<std::string, LineReading> readings = std::move(readAlready);
    auto readOnce = [&](const std::string& set) -> const LineReading& {
        auto found = readings.find(set);
        if (found == readings.end())
            found = readings.emplace(set, readWith(line, set)).first;
        return found->second;
    };
    for (const LeadingRead& first : leading) {
        const LineReading& reading = readOnce(first.models);
        if (first.takesAtOnce(reading))
            return readEnlargedIfSurer(line, first.models, reading);
    }
    LineReading best = readOnce(models);
    std::string bestModels = models;
    bool bestConfirmed = confirmed(best);
    std::vector<std::string> considered{models};
    // Against a confirmed reading only a confirmed one wins: a set that cannot write what confirms a
    // reading is not asked (the Korean model, which writes no Han character, beside a Chinese line).
    auto mayBeConfirmed = [&](const std::string& set) {
        if (firstReading && mayReadAlike(set, firstReading->text))
            return true;
        if (!readSurely || readSurely->text.empty())
            return false;
        const std::vector<char32_t> sure = unicodeScalars(readSurely->text);
        return std::none_of(sure.begin(), sure.end(), [&](char32_t c) { return writesNoneOf(set, c); });
    };
    auto consider = [&](const std::string& other) {
        if (std::find(considered.begin(), considered.end(), other) != considered.end() ||
            (bestConfirmed && !mayBeConfirmed(other)))
            return;
        considered.push_back(other);
        const LineReading& reading = readOnce(other);
        const bool readingConfirmed = confirmed(reading);
        if (readingConfirmed != bestConfirmed ? readingConfirmed
                                              : reading.confidence > best.confidence + clearlySurer) {
            best = reading;
            bestModels = other;
            bestConfirmed = readingConfirmed;
        }
    };
    // Only a Simplified model reads Traditional glyphs as its own forms; the Japanese one reads
    // Japanese lines' Han characters (and a line goes to it for its kana).
    if (containsHanCharacter(best.text) && models.find("chi_sim") != std::string::npos)
        consider(traditionalModels);
    for (const char* other : otherModels)
        if (best.confidence < confidentReading || (readSurely && !bestConfirmed))
            consider(other);
    // Where no model read anything, the line is not lost. Small CJK text that each read as nothing at its
    // own size is read again enlarged, each set in turn, until one reads what the first reading read
    // ("分享連結" of 18 pixels); otherwise a sure first reading of part of the line ("標保護" of "標準保護",
    // light text in a colour on a dark row) stands.
    if (firstReading && trimWhitespace(best.text).empty()) {
        for (const std::string& set : considered) {
            LineReading enlarged = readEnlargedIfSurer(line, set, readings.at(set));
            if (confirmed(enlarged)) {
                enlarged.confidence = std::max(enlarged.confidence, firstReading->confidence);
                return enlarged;
            }
        }
        if (firstReading->confidence >= sureFirstReading)
            return *firstReading;
    }
    // A doubtful reading shares characters with a sure first reading by chance (the digits of "既読
    // 10:45", read as "彼葉 0:45 加" beside the edge of a panel): the first reading stands. One doubtful
    // of its Latin words alone, sure of its CJK letters where the first reading holds Han characters or
    // kana too, is no chance ("詳しくはwww.kestrelrailcom" beside "详L < Www.kestrelrail.com"): the first
    // reading's sure Latin goes into it later.
    auto sureOfItsCjkText = [&]() {
        const std::vector<char32_t> first = unicodeScalars(firstReading->text);
        return best.cjkLetterConfidence >= confirmableReading &&
               std::any_of(first.begin(), first.end(),
                           [](char32_t c) { return isHanCharacter(c) || isKanaCharacter(c); });
    };
    if (bestConfirmed && firstReading && best.confidence < confirmableReading &&
        firstReading->confidence >= sureFirstReading && !sureOfItsCjkText())
        return *firstReading;
    // The script is chosen: small text is read again larger with its models. A reading that another
    // recogniser confirmed stays unless the larger one is confirmed too.
    LineReading enlarged = readEnlargedIfSurer(line, bestModels, best);
    if (!bestConfirmed || confirmed(enlarged))
        best = std::move(enlarged);
    if (bestConfirmed)
        best.confidence = std::max(best.confidence, (firstReading ? firstReading : readSurely)->confidence);
    return best;
}

} // namespace norvale
