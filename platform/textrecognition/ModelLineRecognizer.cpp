// Reading a line with PP-OCR and handing it to Tesseract when its script calls for it.
#include "platform/textrecognition/ModelLineRecognizer.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/IconReadings.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/ThreadTextLineModels.h"
#include "platform/textlines/WordSpacing.h"
#include "platform/textrecognition/LatinInCjkLines.h"
#include "platform/textrecognition/LetterUnderlines.h"
#include "platform/textrecognition/LineWorkerPool.h"
#include "platform/textrecognition/SureHanCharacters.h"
#include "platform/textrecognition/UnreadHangul.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>

namespace norvale {
namespace {

// A capital the line model reads alone more surely than not goes in for a bracket read there: the model
// knows brackets, and reads one as one.
constexpr float likelyLetter = 0.5f;
// A blank of this many ink heights between a letter and a syllable is a space.
constexpr double scriptChangeSpace = 0.3;

// The box of a dark-on-light line image's ink; the whole image when it has none.
Rect inkBox(const PixelImage& line) {
    int top = line.height, bottom = -1, left = line.width, right = -1;
    for (int y = 0; y < line.height; ++y) {
        const std::uint8_t* row = line.row(y);
        for (int x = 0; x < line.width; ++x) {
            const std::uint8_t value = line.format == PixelImage::Format::grey8 ? row[x] : row[4 * x + 1];
            if (value < 128) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < top)
        return {0, 0, double(line.width), double(line.height)};
    return {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

// The part of the line image the recogniser reads: the ink with a quarter of its height around it,
// as tight as the detector's boxes that the model was trained on (wide white margins make it drop
// letters).
Rect readingBox(const Rect& ink, const PixelImage& line) {
    const double margin = std::max(2.0, ink.height / 4);
    return Rect{ink.x - margin, ink.y - margin, ink.width + 2 * margin, ink.height + 2 * margin}.intersected(
        {0, 0, double(line.width), double(line.height)});
}

LineReading readingOf(const RecognizedTextLine& read, const Rect& ink) {
    LineReading reading;
    reading.text = read.text;
    reading.confidence = read.confidence;
    const double top = ink.y, bottom = ink.y + ink.height;
    std::size_t offset = 0;
    for (const PlacedCharacter& character : read.characters) {
        const std::size_t begin = offset;
        offset += character.text.size();
        if (character.text == " " || !(character.right > character.left))
            continue;
        reading.characters.push_back(
            {begin, offset, Rect{character.left, double(top), character.right - character.left, double(bottom - top)}});
    }
    return reading;
}

// The characters of a reading, spaces aside.
std::size_t characterCount(const RecognizedTextLine& read) {
    return static_cast<std::size_t>(std::count_if(read.characters.begin(), read.characters.end(),
                                                  [](const PlacedCharacter& c) { return c.text != " "; }));
}

// The PP-OCR reading of the line, in pieces read at once by `workers` line workers, or nothing when
// the models cannot read it. The recogniser is given back before Tesseract reads anything.
std::optional<RecognizedTextLine> modelReading(const PixelImage& line, const Rect& ink, std::size_t workers) {
    const Rect box = readingBox(ink, line);
    TextLineRecognizerLease model = leaseTextLineRecognizer(TextLineRecognizer::inputWidthFor(box));
    if (!model)
        return std::nullopt;
    // This thread reads with its own recogniser, the workers that help with recognisers lent to them.
    const std::thread::id owner = std::this_thread::get_id();
    auto readers = [&](const std::vector<int>& inputWidths,
                       const std::function<void(std::size_t, TextLineRecognizer&)>& read) {
        LineWorkerPool::shared().run(inputWidths.size(), [&](std::size_t k) {
            if (std::this_thread::get_id() == owner)
                return read(k, *model.get());
            TextLineRecognizerLease helper = leaseTextLineRecognizer(inputWidths[k]);
            if (!helper)
                throw TextModelError("no text recogniser for a piece of the line");
            read(k, *helper.get());
        });
    };
    try {
        return model->recognize(line, box, workers, readers);
    } catch (const TextModelError&) {
        return std::nullopt;
    }
}

// A bracket or angle without its pair standing alone before a word ("부족: ( 드라이브", "(드라이브"): the
// Korean model reads a lone Latin capital so, which the line model, distracted by the syllables around
// it, left unread. Each is read again by the line model alone, its glyph between the characters beside
// it, and a capital it reads there more surely than not goes in for it.
LineReading withLoneSignsReadAlone(LineReading reading, const PixelImage& line) {
    const std::string& text = reading.text;
    std::optional<InkProfile> columns; // made for the first sign that is read again
    for (std::size_t k = 0; k < reading.characters.size(); ++k) {
        const RecognizedCharacterBox& c = reading.characters[k];
        const std::string_view sign = std::string_view(text).substr(c.begin, c.end - c.begin);
        const char closing = sign == "(" ? ')' : sign == "<" ? '>' : sign == "[" ? ']' : 0;
        if (closing == 0 || (c.begin > 0 && text[c.begin - 1] != ' ') || c.end == text.size() ||
            text.find(closing, c.end) != std::string::npos)
            continue;
        // The glyph: the run of inked columns (gaps of a column inside it) nearest the sign's box, between
        // the boxes of the characters beside it.
        const double left = k > 0 ? reading.characters[k - 1].box.maxX() : 0;
        const double right = k + 1 < reading.characters.size() ? reading.characters[k + 1].box.minX() : line.width;
        if (!columns)
            columns = inkProfileOfDarkOnLight(line);
        const std::vector<bool>& inked = columns->inked;
        if (inked.empty())
            break;
        auto at = static_cast<std::ptrdiff_t>(std::clamp(c.box.midX(), 0.0, double(inked.size()) - 1));
        for (std::ptrdiff_t step = 0; step < std::ssize(inked) && !inked[static_cast<std::size_t>(at)]; ++step)
            at = std::clamp<std::ptrdiff_t>(at + (step % 2 == 0 ? step + 1 : -(step + 1)), 0, std::ssize(inked) - 1);
        auto inkedAt = [&](std::ptrdiff_t x) {
            return x >= 0 && x < std::ssize(inked) && inked[static_cast<std::size_t>(x)];
        };
        std::ptrdiff_t first = at, last = at;
        while (first > left && (inkedAt(first - 1) || inkedAt(first - 2)))
            --first;
        while (last + 1 < right && (inkedAt(last + 1) || inkedAt(last + 2)))
            ++last;
        const double from = std::max(left, double(first) - 1), to = std::min(right, double(last) + 2);
        if (!(to > from))
            continue;
        const PixelImage glyph = withColumnsBlanked(withColumnsBlanked(line, 0, from), to, line.width);
        const std::optional<RecognizedTextLine> read = modelReading(glyph, inkBox(glyph), 1);
        if (!read)
            continue;
        // One capital, and marks of the glyphs beside it that reach into the columns.
        std::vector<const PlacedCharacter*> letters;
        for (const PlacedCharacter& r : read->characters)
            if (r.text.size() == 1 && std::isalnum(static_cast<unsigned char>(r.text[0])) != 0)
                letters.push_back(&r);
        if (letters.size() != 1 || std::isupper(static_cast<unsigned char>(letters[0]->text[0])) == 0 ||
            letters[0]->confidence < likelyLetter)
            continue;
        reading.text[c.begin] = letters[0]->text[0];
        // The Korean model wrote the bracket against the word after it; the letter keeps the blank
        // after its glyph, as a change of script does (see withSpacesAtScriptChanges).
        const Rect letter = inkBox(glyph);
        if (reading.text[c.end] != ' ' && to - letter.maxX() >= scriptChangeSpace * inkBox(line).height) {
            reading.text = reading.text.substr(0, c.end) + ' ' + reading.text.substr(c.end);
            for (std::size_t after = k + 1; after < reading.characters.size(); ++after)
                ++reading.characters[after].begin, ++reading.characters[after].end;
        }
    }
    return reading;
}

// A reading with kana, Hangul or Han characters, which Tesseract's model for that script made, takes
// the model's surer reading of the Latin letters, digits and signs in it, and lone capitals read as signs
// are read again.
LineReading withTheModelsLatinIfCjk(LineReading reading, const RecognizedTextLine& model, const Rect& ink,
                                    const PixelImage& line) {
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    if (std::none_of(scalars.begin(), scalars.end(),
                     [](char32_t c) { return isKanaCharacter(c) || isHangulCharacter(c) || isHanCharacter(c); }))
        return reading;
    return withLoneSignsReadAlone(withTheModelsLatin(reading, model, ink), line);
}

// The columns of the letters of a reading that reach below the baseline with a hook or a tail, each
// widened by half its width to either side: the recogniser places a character narrower than its
// glyph, whose hook reaches under its neighbours.
std::vector<std::pair<double, double>> lettersWithDescenders(const RecognizedTextLine& read) {
    std::vector<std::pair<double, double>> letters;
    for (const PlacedCharacter& c : read.characters)
        if (c.text.size() == 1 && std::string_view("gjpqy").find(c.text[0]) != std::string_view::npos) {
            const double half = (c.right - c.left) / 2;
            letters.emplace_back(c.left - half, c.right + half);
        }
    return letters;
}

// Whether `other` is `first` with signs outside ASCII added, spaces aside: what Tesseract adds in ink
// that the line model left unread at an end of the line. The line model reads every ASCII character,
// so an added letter or digit there is a misreading ("€" as "6").
bool addsOnlySignsOutsideASCII(const std::string& first, const std::string& other) {
    auto kept = [](const std::string& text, bool asciiOnly) {
        std::u32string characters;
        for (char32_t c : unicodeScalars(text))
            if (c != U' ' && (c < 0x80 || !asciiOnly))
                characters += c;
        return characters;
    };
    return holdsInOrder(other, first) && kept(other, true) == kept(first, true) &&
           kept(other, false).size() > kept(first, false).size();
}

} // namespace

LineReading ModelLineRecognizer::readLine(const PixelImage& line, const std::string& preferredModels) {
    return readLine(line, preferredModels, 1);
}

LineReading ModelLineRecognizer::readLine(const PixelImage& line, const std::string& preferredModels,
                                          std::size_t workers) {
    if (!line.isValid())
        return tesseract_.readLine(line, preferredModels);
    Rect ink = inkBox(line);
    std::optional<RecognizedTextLine> read = modelReading(line, ink, workers);
    if (!read)
        return tesseract_.readLine(line, preferredModels);
    // A line of Latin text with underlined letters (a menu's access keys, links) is read again without
    // the underlines, which change the letters they touch ("Open" read as "Qpen"). The reading again
    // stands when it has as many characters and is at least as sure: what else the underlines' rows
    // held was part of a letter (the hook of "g", read again as "q" less surely).
    std::optional<PixelImage> withoutUnderlines;
    if (!leftTextUnread(*read) && std::none_of(read->characters.begin(), read->characters.end(),
                                               [](const PlacedCharacter& c) { return isCjkCharacter(c.text); }))
        withoutUnderlines = withoutLetterUnderlines(line, lettersWithDescenders(*read));
    if (withoutUnderlines) {
        const Rect cleanInk = inkBox(*withoutUnderlines);
        std::optional<RecognizedTextLine> again = modelReading(*withoutUnderlines, cleanInk, workers);
        if (again && characterCount(*again) == characterCount(*read) && again->confidence >= read->confidence) {
            read = std::move(again);
            ink = cleanInk;
        } else {
            withoutUnderlines.reset();
        }
    }
    const PixelImage& source = withoutUnderlines ? *withoutUnderlines : line;
    // Tesseract reads what the recogniser read: without a title bar's buttons.
    std::optional<PixelImage> withoutButtons;
    if (read->buttonsFrom >= 0)
        withoutButtons = withColumnsBlanked(source, read->buttonsFrom, source.width);
    const PixelImage& readable = withoutButtons ? *withoutButtons : source;
    LineScriptRoute route = routeForReading(*read);
    if (route.keepsReading || readsLikeMarksAlone(*read))
        return readingOf(*read, ink);
    // A line that the model, which reads what the usual models read, left mostly unread, or with a
    // character unread between characters it read, is most likely in a script it does not know:
    // Korean when it read no Han character there (it reads nothing of Hangul, and but five kana),
    // Japanese when it did (it reads the Han characters and drops the kana, or reads a kanji only in
    // its Chinese form: "外" of "外観"). What it read surely is in the line.
    const LineReading first = readingOf(*read, ink);
    if (route.tesseractModels.empty() && leftTextUnread(*read) && preferredModels == modelScriptsTesseractModels) {
        if (containsHanCharacter(read->text))
            return withTheModelsLatinIfCjk(
                TesseractLineRecognizer::readLikelyJapanese(
                    readable, preferredModels, read->confidence >= lowReadingConfidence ? &first : nullptr),
                *read, ink, readable);
        // Syllables dropped beside characters read surely ("12월 13일" read as "1213", "결제 API" as
        // "API") are taken from the Korean model, which may misread the rest ("18:05" as "18105").
        if (read->text.empty() || read->confidence < lowReadingConfidence)
            return withTheModelsLatinIfCjk(TesseractLineRecognizer::readLikelyKorean(readable, preferredModels), *read,
                                           ink, readable);
        const LineReading korean = TesseractLineRecognizer::readWith(readable, koreanTesseractModels);
        if (std::optional<LineReading> filled = withUnreadHangulFilledIn(*read, ink, korean, readable))
            return withLoneSignsReadAlone(std::move(*filled), readable);
        return withTheModelsLatinIfCjk(TesseractLineRecognizer::readLikelyKorean(readable, preferredModels, &korean),
                                       *read, ink, readable);
    }
    // The script the PP-OCR reading suggests is a guess: a reading that comes out doubtful is tried
    // with the other scripts too. The PP-OCR reading tells which of them read the line's characters.
    const std::string& models = route.tesseractModels.empty() ? preferredModels : route.tesseractModels;
    // A reading that left much of the line's ink unread says too little to check against.
    LineReading best =
        TesseractLineRecognizer::readBest(readable, models, read->inkCoverage >= lowInkCoverage ? &first : nullptr);
    // A line sent on for ink unread at an end alone takes no more from Tesseract than the signs there.
    if (route.forSignsAtEnds && !addsOnlySignsOutsideASCII(first.text, best.text))
        return first;
    // A line the model read in Traditional forms: what Tesseract's Traditional model misread of the
    // characters both scripts write is the model's.
    if (route.tesseractModels == traditionalTesseractModels)
        best = withTheModelsSureHanCharacters(best, *read);
    return withTheModelsLatinIfCjk(std::move(best), *read, ink, readable);
}

LineReading withTheLineModelsLatin(LineReading reading, const PixelImage& line) {
    const Rect ink = inkBox(line);
    std::optional<RecognizedTextLine> read = line.isValid() ? modelReading(line, ink, 1) : std::nullopt;
    return read ? withTheModelsLatinIfCjk(std::move(reading), *read, ink, line) : reading;
}

} // namespace norvale
